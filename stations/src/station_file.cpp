#include "station_file.h"

#include <QFile>
#include <algorithm>

#include "plain_file.h"
#include "station_lines.h"

std::vector<std::string> ParseStationFile(const std::string& bytes) {
  std::vector<std::string> lines;
  const std::size_t end = std::min(bytes.find('\0'), bytes.size());
  // Sized once: growing by doubling would hold two copies of a long list's
  // line objects for a moment.
  std::size_t count = 1;
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == end || bytes[i + 1] != '\n'))) ++count;
  }
  lines.reserve(count);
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
  return StationFileError(path, FileErrorMessage(what, path, reason));
}

StationFileError Failure(const FileFailure& failure, const QString& path) {
  return Failure(failure.what, path, failure.reason);
}

// A station list is a few KiB; a file past this is not one.
constexpr qint64 kMaxStationFileBytes = qint64{64} * 1024 * 1024;

const QString kTooLarge = QStringLiteral("File too large (over 64 MiB)");

}  // namespace

std::vector<std::string> LoadStationFile(const QString& path) {
  QFile file;
  if (const auto failure = OpenRegularFile(path, file)) throw Failure(*failure, path);
  if (file.size() > kMaxStationFileBytes) throw Failure("Cannot read", path, kTooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.size()));
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
    if (n < 0) throw Failure("Cannot read", path, file.errorString());
    if (n == 0) break;
    // Checked as it comes: the file may grow while it is read.
    if (static_cast<qint64>(bytes.size()) + n > kMaxStationFileBytes) throw Failure("Cannot read", path, kTooLarge);
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return ParseStationFile(bytes);
}

void SaveStationFile(const QString& path, const std::vector<std::string>& lines) {
  const std::string bytes = FormatStationFile(lines);
  // A folder that refuses the temporary file but holds a writable radio.cfg:
  // write that file in place, as a plain save would.
  if (const auto failure = SaveWholeFile(path, QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                         DirectWrite::WhenFolderRefuses))
    throw Failure(*failure, path);
}

void WriteDefaultStations(const QString& path) { SaveStationFile(path, DefaultStationLines()); }
