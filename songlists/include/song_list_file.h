// fav.txt and history.txt: one entry per line, wide text.
//
// Written: the mark FF FE, then every entry as UTF-16 little-endian followed
// by CR LF (0D 00 0A 00), the last one included; no entries, just FF FE.
// Read: FF FE is UTF-16 LE, FE FF UTF-16 BE, EF BB BF UTF-8 (a malformed
// sequence reads as one U+FFFD), no mark is narrow text in the system code
// page. A NUL ends the text; a trailing odd byte of UTF-16 is ignored.
// Entries end at CR, LF or U+2028; after an entry one CR, then one LF, then
// one U+2028 are skipped, so CR LF ends one entry. A last entry without line
// end counts; a line end at the very end adds no empty entry.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "plain_file.h"

QStringList ParseSongList(QByteArrayView bytes);
QByteArray FormatSongList(const QStringList& entries);

// The message names the full path and the system's reason, e.g.
//   Cannot create file "/home/me/radio/fav.txt". Permission denied
class SongListFileError : public FileError {
 public:
  using FileError::FileError;
};

// One of the two files. Every write leaves either the old file or the new
// one whole: a whole save goes to a temporary file beside it that is then
// renamed over it, keeping its mode and owner; nothing but a regular file
// (named directly or through links) is ever replaced. The object remembers
// what it last read or wrote, so that adding one entry at the end can append
// that entry alone while the file on disk is still exactly that; the bytes
// are the same as a whole save's.
//
// A file that failed to load holds entries the list never got, so it is not
// saved over while it cannot be read: each save reads it again first and,
// while that fails, throws the read's error and writes nothing (the list
// keeps its changes in memory). Once it reads again, the save writes the
// file's entries followed by those of the list that the file lacks, and
// returns that list, so neither the file's entries nor the ones added
// meanwhile are lost. A file gone by then counts as read and empty.
class SongListFile {
 public:
  explicit SongListFile(QString path);

  const QString& Path() const { return path_; }
  // Anything stands at the path, a broken link included (read, it fails).
  bool Exists() const;
  // The last Load failed and no save has read the file since.
  bool Unread() const { return unread_; }

  // The file's entries. Throws SongListFileError when it cannot be opened or
  // read (a missing file included; callers check Exists first).
  QStringList Load();
  // Replaces the file with `entries` and returns what it now holds:
  // `entries`, or the merged list above. Throws SongListFileError; the old
  // file then stays as it was.
  QStringList Save(const QStringList& entries);
  // `entries` is the list last loaded or saved with one entry added at its
  // end. Appends that entry when the file is unchanged since then; otherwise
  // (never read, written by someone else, an earlier failure) saves the
  // whole list, as Save does. A failed append cuts the file back to its old
  // bytes before throwing.
  QStringList SaveAppended(const QStringList& entries);

 private:
  // What identifies one state of the file on disk.
  struct Stamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> CurrentStamp() const;
  void Remember(const QStringList& entries);
  void Forget();
  QStringList Read();

  QString path_;
  bool unread_ = false;
  // Set while the file on disk holds exactly FormatSongList of a list with
  // knownCount_ entries whose last entry is knownLast_.
  std::optional<Stamp> known_;
  qsizetype knownCount_ = 0;
  QString knownLast_;
};
