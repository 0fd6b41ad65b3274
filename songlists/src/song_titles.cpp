#include "song_titles.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>
#include <vector>

QString StoredTitle(const QString& title) { return title.mid(1, kMaxStoredTitleLength); }

bool FavoritesContain(const QStringList& favorites, const QString& title) {
  const QString stored = StoredTitle(title);
  if (stored.isEmpty()) return false;
  return std::any_of(favorites.cbegin(), favorites.cend(),
                     [&](const QString& entry) { return entry.contains(stored, Qt::CaseSensitive); });
}

namespace {

// The locale's long time format without its time-zone field ("t" to
// "tttt"), the spaces that set it off and brackets left empty around it.
QString TimeFormatWithoutZone(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c == u'\'') quoted = !quoted;
    if (quoted || c != u't') {
      out.append(c);
      continue;
    }
    while (i + 1 < format.size() && format.at(i + 1) == u't') ++i;
    while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    if (out.endsWith(u'(') && i + 1 < format.size() && format.at(i + 1) == u')') {
      out.chop(1);
      ++i;
      while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    }
    // A zone in front: drop the space that followed it.
    if (out.isEmpty())
      while (i + 1 < format.size() && format.at(i + 1).isSpace()) ++i;
  }
  return out.trimmed();
}

QCollator FavoritesCollator() {
  // The C locale collates by code point, case and all; without a language
  // of the user's we take the neutral (root) order of English.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
  QCollator collator{locale};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

}  // namespace

QString HistoryDateTimeText(const QDateTime& when, const QLocale& locale) {
  QString text = locale.toString(when.date(), QLocale::ShortFormat);
  const QTime time = when.time();
  // Seconds are the finest the text shows, so "exactly midnight" is the
  // whole second 00:00:00.
  if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
    text += QLatin1Char(' ') + locale.toString(time, TimeFormatWithoutZone(locale));
  return text;
}

QString HistoryLine(const QDateTime& when, const QString& title, const QLocale& locale) {
  return HistoryDateTimeText(when, locale) + QStringLiteral(" --> ") + title;
}

void SortFavorites(QStringList& favorites) {
  const QCollator collator = FavoritesCollator();
  std::vector<QCollatorSortKey> keys;
  keys.reserve(static_cast<std::size_t>(favorites.size()));
  for (const QString& entry : favorites) keys.push_back(collator.sortKey(entry));
  std::vector<qsizetype> order(keys.size());
  std::iota(order.begin(), order.end(), qsizetype{0});
  std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
    return keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]) < 0;
  });
  QStringList sorted;
  sorted.reserve(favorites.size());
  for (qsizetype i : order) sorted.append(favorites.at(i));
  favorites = std::move(sorted);
}

qsizetype SortedPosition(const QStringList& favorites, const QString& entry) {
  const QCollator collator = FavoritesCollator();
  const auto at = std::upper_bound(favorites.cbegin(), favorites.cend(), entry, [&](const QString& a, const QString& b) {
    return collator.compare(a, b) < 0;
  });
  return at - favorites.cbegin();
}
