#include "station_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "narrow_text.h"
#include "station_lines.h"

std::vector<std::string> ParseStationFile(const std::string& bytes) {
  std::vector<std::string> lines;
  const std::size_t end = std::min(bytes.find('\0'), bytes.size());
  std::size_t start = 0;
  while (start < end) {
    std::size_t stop = start;
    while (stop < end && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    lines.push_back(bytes.substr(start, stop - start));
    if (stop < end) {
      const bool crLf = bytes[stop] == '\r' && stop + 1 < end && bytes[stop + 1] == '\n';
      stop += crLf ? 2 : 1;
    }
    start = stop;
  }
  return lines;
}

std::string FormatStationFile(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

namespace {

StationFileError Failure(const char* what, const QString& path, const QString& reason) {
  return StationFileError(path, std::string(what) + " file \"" + WideToNarrow(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
                                    "\". " + WideToNarrow(reason));
}

}  // namespace

std::vector<std::string> LoadStationFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Failure("Cannot open", path, file.errorString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw Failure("Cannot read", path, file.errorString());
  return ParseStationFile(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void SaveStationFile(const QString& path, const std::vector<std::string>& lines) {
  // QSaveFile writes beside the target, syncs and renames on commit. It is
  // opened unbuffered because an error of a buffered write that only shows at
  // the final flush does not stop the commit: the cut-off file would replace
  // the old one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    throw Failure("Cannot create", path, file.errorString());
  }
  const std::string bytes = FormatStationFile(lines);
  // A short write carries no error; the next one, writing nothing, does.
  const char* data = bytes.data();
  qint64 left = static_cast<qint64>(bytes.size());
  while (left > 0) {
    const qint64 n = file.write(data, left);
    if (n <= 0) break;
    data += n;
    left -= n;
  }
  if (left > 0 || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();  // the temporary file goes with `file`
    throw Failure("Cannot write", path, reason);
  }
  if (!file.commit()) throw Failure("Cannot write", path, file.errorString());
}

void WriteDefaultStations(const QString& path) { SaveStationFile(path, DefaultStationLines()); }
