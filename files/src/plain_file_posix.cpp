#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "native_path.h"
#include "plain_file.h"

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString NativeText(const std::string& text) { return QString::fromLocal8Bit(text); }

std::optional<FileFailure> OpenRegularFile(const QString& path, QFile& file) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe; a regular file
  // ignores it.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileFailure{"Cannot open", QString::fromLocal8Bit(std::strerror(errno))};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileFailure{"Cannot open", QString::fromLatin1(kNotARegularFile)};
  }
  // A failed open does not take the handle over.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return FileFailure{"Cannot open", file.errorString()};
  }
  return std::nullopt;
}
