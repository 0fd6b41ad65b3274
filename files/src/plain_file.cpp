#include "plain_file.h"

#include <QDir>
#include <QFileInfo>
#ifdef _WIN32
#include <QSaveFile>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "narrow_text.h"

std::string FileErrorMessage(const char* what, const QString& path, const QString& reason) {
  return std::string(what) + " file \"" + WideToNarrow(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
         "\". " + WideToNarrow(reason);
}

std::optional<FileFailure> OpenRegularFile(const QString& path, QFile& file) {
  const QString notAFile = QString::fromLatin1(kNotARegularFile);
#ifndef _WIN32
  // O_NONBLOCK keeps the open itself from waiting on a pipe; a regular file
  // ignores it.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileFailure{"Cannot open", QString::fromLocal8Bit(std::strerror(errno))};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileFailure{"Cannot open", notAFile};
  }
  // A failed open does not take the handle over.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return FileFailure{"Cannot open", file.errorString()};
  }
#else
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly)) return FileFailure{"Cannot open", file.errorString()};
  if (!QFileInfo(path).isFile()) return FileFailure{"Cannot open", notAFile};
#endif
  return std::nullopt;
}

bool WriteAll(QFileDevice& file, QByteArrayView bytes) {
  // A short write carries no error of its own; the next one, writing
  // nothing, does.
  const char* data = bytes.data();
  qint64 left = bytes.size();
  while (left > 0) {
    const qint64 n = file.write(data, left);
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return true;
}

bool FileNameExists(const QString& path) {
#ifndef _WIN32
  return FileNameTaken(QFile::encodeName(path).toStdString());
#else
  return QFileInfo::exists(path);
#endif
}

std::optional<FileFailure> SaveWholeFile(const QString& path, QByteArrayView bytes, DirectWrite direct) {
#ifndef _WIN32
  const auto failure = ReplaceWholeFile(QFile::encodeName(path).toStdString(),
                                        std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), direct);
  if (failure) return FileFailure{failure->what, QString::fromLocal8Bit(failure->reason)};
  return std::nullopt;
#else
  // QSaveFile writes beside the target, syncs and renames on commit. It is
  // unbuffered because an error of a buffered write that only shows at the
  // final flush does not stop the commit: the cut-off file would replace
  // the old one.
  QSaveFile file(path);
  file.setDirectWriteFallback(direct == DirectWrite::WhenFolderRefuses);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return FileFailure{"Cannot create", file.errorString()};
  if (!WriteAll(file, bytes) || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();  // the temporary file goes with `file`
    return FileFailure{"Cannot write", reason};
  }
  if (!file.commit()) return FileFailure{"Cannot write", file.errorString()};
  return std::nullopt;
#endif
}
