// The program's own small files (radio.cfg, fav.txt, history.txt) for Qt
// callers: opening one to read, replacing one whole, and the one wording of
// their errors.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "file_replace.h"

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

// True when anything stands at `path`, a link that leads nowhere or to itself
// included (see FileNameTaken in file_replace.h): such a name is read, and
// its error shown, rather than written over as a missing file.
bool FileNameExists(const QString& path);

// Replaces `path` with `bytes` as ReplaceWholeFile (file_replace.h) does:
// only a regular file, named directly or through links, is replaced, keeping
// its mode and owner, through a temporary file that is synced and renamed
// over it. Opening fails as "Cannot create", the rest as "Cannot write".
std::optional<FileFailure> SaveWholeFile(const QString& path, QByteArrayView bytes, DirectWrite direct);
