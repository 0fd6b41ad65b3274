// fav.txt and history.txt as any editor or a broken disk may leave them, in
// every text form the reader knows (UTF-16 either way, UTF-8 with its mark,
// narrow text): read the entries, then do with them what the favorites do.
// No entry may hold a line end or a NUL, writing and reading again must
// give the same entries, and sorting must keep every entry.
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cstdlib>

#include "song_list_file.h"
#include "song_titles.h"

namespace {

bool HoldsLineEnd(const QString& entry) {
  for (const QChar c : entry) {
    if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QStringList entries = ParseSongList(QByteArrayView(data, static_cast<qsizetype>(size)));
  for (const QString& entry : entries) {
    if (HoldsLineEnd(entry)) std::abort();
    if (StoredTitle(entry).size() > kMaxStoredTitleLength) std::abort();
  }
  const QByteArray written = FormatSongList(entries);
  if (!written.startsWith("\xFF\xFE")) std::abort();
  if (ParseSongList(written) != entries) std::abort();

  if (entries.size() <= 64) {  // the locale-aware compare is slow; a few entries find its faults
    QStringList sorted = entries;
    SortFavorites(sorted);
    QStringList a = entries, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) std::abort();
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), 8); ++i) {
      const QString& entry = entries[i];
      const qsizetype at = SortedPosition(sorted, entry);
      if (at < 0 || at > sorted.size()) std::abort();
      // A title as shown is its stored form after one space; every entry
      // holds its own stored form.
      if (!entry.isEmpty() && !FavoritesContain(entries, QChar(u' ') + entry)) std::abort();
    }
    if (!entries.isEmpty()) (void)HistoryLine(QDateTime(QDate(2026, 12, 20), QTime(12, 0)), entries[0], QLocale::c());
  }
  return 0;
}
