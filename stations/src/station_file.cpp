#include "station_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "narrow_text.h"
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
  return StationFileError(path, std::string(what) + " file \"" + WideToNarrow(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
                                    "\". " + WideToNarrow(reason));
}

// A station list is a few KiB; a file past this is not one, and a device in
// its place would be read without end.
constexpr qint64 kMaxStationFileBytes = qint64{64} * 1024 * 1024;

const QString kNotAFile = QStringLiteral("Not a regular file");
const QString kTooLarge = QStringLiteral("File too large (over 64 MiB)");

// Opens `path` for reading only when it is a regular file.
void OpenRegularFile(const QString& path, QFile* file) {
#ifndef _WIN32
  // Without O_NONBLOCK a named pipe in the file's place would block the open
  // until some writer came; a regular file ignores the flag.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Failure("Cannot open", path, QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure("Cannot open", path, kNotAFile);
  }
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    throw Failure("Cannot open", path, file->errorString());
  }
#else
  file->setFileName(path);
  if (!file->open(QIODevice::ReadOnly)) throw Failure("Cannot open", path, file->errorString());
  if (!QFileInfo(path).isFile()) throw Failure("Cannot open", path, kNotAFile);
#endif
}

}  // namespace

std::vector<std::string> LoadStationFile(const QString& path) {
  QFile file;
  OpenRegularFile(path, &file);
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
  // QSaveFile writes beside the target, syncs and renames on commit. It is
  // opened unbuffered because an error of a buffered write that only shows at
  // the final flush does not stop the commit: the cut-off file would replace
  // the old one.
  QSaveFile file(path);
  // A folder that refuses the temporary file but holds a writable radio.cfg:
  // write that file in place (truncate and write), as a plain save would.
  file.setDirectWriteFallback(true);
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
