// The program's own small files (radio.cfg, fav.txt, history.txt): opening
// one to read, replacing one whole, and the one wording of their errors.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

// A step on a file that failed: `what` is "Cannot open", "Cannot read",
// "Cannot create" or "Cannot write", `reason` the system's text.
struct FileFailure {
  const char* what;
  QString reason;
};

// The message names the full path and the reason, e.g.
//   Cannot open file "/home/me/radio/radio.cfg". Permission denied
std::string FileErrorMessage(const char* what, const QString& path, const QString& reason);

// What each kind of file throws derives from this, so callers still tell
// the station list's errors from the song lists'.
class FileError : public std::runtime_error {
 public:
  FileError(const QString& path, const std::string& what) : std::runtime_error(what), path_(path) {}
  const QString& Path() const { return path_; }

 private:
  QString path_;
};

// Opens `path` for reading only when it is a regular file: a named pipe in
// its place would block the read until some writer came, a device would
// never end. Such a file fails as "Cannot open" with "Not a regular file".
std::optional<FileFailure> OpenRegularFile(const QString& path, QFile& file);

// Writes all of `bytes` to an unbuffered device; false once a write fails.
bool WriteAll(QFileDevice& file, QByteArrayView bytes);

enum class DirectWrite {
  Never,
  // Where the folder refuses the temporary file but the file itself is
  // writable, truncate and write it in place, as a plain save would.
  WhenFolderRefuses,
};

// Replaces `path` with `bytes` through a temporary file beside it that is
// synced and renamed over it, so a failure leaves the old file whole (with
// DirectWrite::WhenFolderRefuses, only while the temporary file could be
// made). Opening fails as "Cannot create", the rest as "Cannot write".
std::optional<FileFailure> SaveWholeFile(const QString& path, QByteArrayView bytes, DirectWrite direct);
