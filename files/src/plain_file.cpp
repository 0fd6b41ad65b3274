/*
 * Carries saves from Qt types to the standard-string calls of file_replace.h and brings their
 * failures back as QString reasons. NativePath and NativeText, defined per system, settle the
 * encodings.
 */
#include "plain_file.h"

#include <QDir>
#include <QFileInfo>

#include "narrow_text.h"
#include "native_path.h"

std::string FileErrorMessage(const char* what, const QString& path, const QString& reason) {
  // Made absolute, so a relative path is named in full whatever the current folder.
  return std::string(what) + " file \"" + WideToNarrow(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
         "\". " + WideToNarrow(reason);
}

bool WriteAll(QFileDevice& file, QByteArrayView bytes) {
  // A short write carries no error of its own; the next one, writing
  // nothing, does.
  const char* data = bytes.data();
  qint64 left = bytes.size();
  while (left > 0) {
    const qint64 n = file.write(data, left);
    // Zero must count as failure too, or the loop would never end.
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return true;
}

bool FileNameExists(const QString& path) { return FileNameTaken(NativePath(path)); }

std::optional<FileFailure> SaveWholeFile(const QString& path, QByteArrayView bytes, DirectWrite direct) {
  const auto failure = ReplaceWholeFile(NativePath(path),
                                        std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), direct);
  if (failure) return FileFailure{failure->what, NativeText(failure->reason)};
  return std::nullopt;
}
