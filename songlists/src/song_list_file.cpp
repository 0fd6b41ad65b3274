/*
 * Turns the bytes of a list file into entries and back, and keeps one such file on disk in step
 * with a list in memory. Reading decodes the bytes to wide text and splits it; writing uses one
 * fixed form. Two pieces of state steer the saves: known_, a stamp of the file as last read or
 * written, lets SaveAppended write a single entry, while unread_ makes Save merge with the file
 * first. Any doubt about the stamp sends SaveAppended to Save.
 */
#include "song_list_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <string>

#include "narrow_text.h"
#include "plain_file.h"
#include "utf8_text.h"

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace {

constexpr char16_t kLineSeparator = 0x2028;

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
  // A trailing odd byte is no code unit.
  const qsizetype units = bytes.size() / 2;
  QString text(units, Qt::Uninitialized);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  // Offset of the high byte within each pair: for little-endian 0D 00 it is 1, giving 00 << 8 | 0D
  // = U+000D.
  const int hi = bigEndian ? 0 : 1;
  for (qsizetype i = 0; i < units; ++i)
    out[i] = static_cast<char16_t>(b[2 * i + hi] << 8 | b[2 * i + (1 - hi)]);
  return text;
}

QString DecodeText(QByteArrayView bytes) {
  if (bytes.startsWith("\xFF\xFE")) return DecodeUtf16(bytes.sliced(2), false);
  if (bytes.startsWith("\xFE\xFF")) return DecodeUtf16(bytes.sliced(2), true);
  if (bytes.startsWith("\xEF\xBB\xBF")) return DecodeUtf8Lenient(bytes.sliced(3));
  return NarrowToWide(std::string(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

void AppendEntry(QByteArray& out, const QString& entry) {
  for (const QChar c : entry) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  // The length is given because the literal holds NULs; without it the append would stop after the
  // CR byte.
  out.append("\r\0\n\0", 4);
}

SongListFileError Failure(const char* what, const QString& path, const QString& reason) {
  return SongListFileError(path, FileErrorMessage(what, path, reason));
}

SongListFileError Failure(const FileFailure& failure, const QString& path) {
  return Failure(failure.what, path, failure.reason);
}

}  // namespace

QStringList ParseSongList(QByteArrayView bytes) {
  QString text = DecodeText(bytes);
  // Searched after decoding, since in UTF-16 bytes every ASCII character already contains a zero
  // byte.
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  if (nul >= 0) text.truncate(nul);

  QStringList entries;
  const qsizetype end = text.size();
  const QChar* c = text.constData();
  qsizetype pos = 0;
  // Each pass takes characters or at least one line end, so the loop always advances. "a\r\n\nb"
  // gives "a", "" and "b": the second LF finds start == pos and adds an empty entry.
  while (pos < end) {
    const qsizetype start = pos;
    while (pos < end && c[pos] != u'\r' && c[pos] != u'\n' && c[pos] != kLineSeparator) ++pos;
    entries.append(text.sliced(start, pos - start));
    if (pos < end && c[pos] == u'\r') ++pos;
    if (pos < end && c[pos] == u'\n') ++pos;
    if (pos < end && c[pos] == kLineSeparator) ++pos;
  }
  return entries;
}

QByteArray FormatSongList(const QStringList& entries) {
  // Two bytes for the mark, then two per code unit and four for CR LF: the single entry "ab" takes
  // 2 + 4 + 4 = 10.
  qsizetype size = 2;
  for (const QString& entry : entries) size += 2 * entry.size() + 4;
  QByteArray out;
  out.reserve(size);
  out.append("\xFF\xFE", 2);
  for (const QString& entry : entries) AppendEntry(out, entry);
  return out;
}

SongListFile::SongListFile(QString path) : path_(std::move(path)) {}

bool SongListFile::Exists() const { return FileNameExists(path_); }

QStringList SongListFile::Read() {
  QFile file;
  if (const auto failure = OpenRegularFile(path_, file)) throw Failure(*failure, path_);
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw Failure("Cannot read", path_, file.errorString());
  file.close();
  QStringList entries = ParseSongList(bytes);
  // Only a file in our own form can be appended to and stay what a whole
  // save would write.
  if (FormatSongList(entries) == bytes)
    Remember(entries);
  else
    Forget();
  return entries;
}

QStringList SongListFile::Load() {
  try {
    QStringList entries = Read();
    unread_ = false;
    return entries;
  } catch (const SongListFileError&) {
    // Read can throw before it reaches its own Remember or Forget, which would leave an older
    // stamp in place.
    Forget();
    unread_ = true;
    throw;
  }
}

QStringList SongListFile::Save(const QStringList& entries) {
  QStringList merged;
  const QStringList* out = &entries;
  if (unread_) {
    // Throws, writing nothing, while the file still cannot be read.
    merged = Exists() ? Read() : QStringList();
    // Counts copies, so duplicates survive: file A, B and list A, A, C give A, B, A, C, because
    // the file's one A covers only the first A of the list.
    QHash<QString, int> inFile;
    for (const QString& entry : merged) ++inFile[entry];
    for (const QString& entry : entries) {
      int& left = inFile[entry];
      if (left > 0)
        --left;
      else
        merged.append(entry);
    }
    out = &merged;
  }
  // Whatever happens below, the file may no longer be what we knew.
  Forget();
  if (const auto failure = SaveWholeFile(path_, FormatSongList(*out), DirectWrite::Never)) throw Failure(*failure, path_);
  // Cleared only after the write succeeded; a failed save leaves it set, and the next one merges
  // again.
  unread_ = false;
  Remember(*out);
  return *out;
}

QStringList SongListFile::SaveAppended(const QStringList& entries) {
  // Only the count and the last known entry are compared, so the caller must not have changed
  // earlier entries. The stamp comes last, as it asks the file system.
  const bool unchanged = !unread_ && known_ && !entries.isEmpty() && knownCount_ == entries.size() - 1 &&
                         (knownCount_ == 0 || entries.at(knownCount_ - 1) == knownLast_) &&
                         CurrentStamp() == known_;
  if (!unchanged) return Save(entries);
  const qint64 oldSize = known_->size;
  // Forgotten before writing, so that after any throw below the next call saves the whole list.
  Forget();
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
    throw Failure("Cannot open", path_, file.errorString());
  if (file.size() != oldSize) {
    // Changed between the look and the open.
    file.close();
    return Save(entries);
  }
  QByteArray bytes;
  AppendEntry(bytes, entries.back());
  if (!WriteAll(file, bytes)) {
    // Taken before the resize, which may change the file's error text.
    const QString reason = file.errorString();
    // Back to the old bytes: the entry stays in memory and goes out whole
    // with the next save.
    file.resize(oldSize);
    throw Failure("Cannot write", path_, reason);
  }
  file.close();
  Remember(entries);
  return entries;
}

std::optional<SongListFile::Stamp> SongListFile::CurrentStamp() const {
  Stamp stamp;
#if defined(Q_OS_UNIX)
  struct stat st {};
  if (::stat(QFile::encodeName(path_).constData(), &st) != 0) return std::nullopt;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedNs = st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
#else
  const QFileInfo info(path_);
  if (!info.exists()) return std::nullopt;
  stamp.size = info.size();
  stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
  stamp.changedNs = info.birthTime().toMSecsSinceEpoch() * 1000000;
#endif
  return stamp;
}

void SongListFile::Remember(const QStringList& entries) {
  // Stays empty when the file cannot be examined, which rules out the next append.
  known_ = CurrentStamp();
  knownCount_ = entries.size();
  knownLast_ = entries.isEmpty() ? QString() : entries.back();
}

void SongListFile::Forget() { known_.reset(); }
