// Titles as the favorites and the history keep them.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// The longest stored title, in UTF-16 code units.
inline constexpr qsizetype kMaxStoredTitleLength = 255;

// The title from its second character on, at most 255 characters: shown
// titles carry a one-space prefix that the favorites do not keep.
QString StoredTitle(const QString& title);

// True when some entry contains StoredTitle(title), case-sensitively. An
// empty stored form is in no entry.
bool FavoritesContain(const QStringList& favorites, const QString& title);

// The date and time as the locale writes them by default: its short date,
// a space and its long time (without a time zone, which no clock in the
// history needs); a time of 00:00:00 is left out, with its space.
QString HistoryDateTimeText(const QDateTime& when, const QLocale& locale);
// HistoryDateTimeText + " --> " + the title as shown.
QString HistoryLine(const QDateTime& when, const QString& title, const QLocale& locale);

// Alphabetical without regard to letter case, in the user's language. The
// order of entries that compare equal is kept.
void SortFavorites(QStringList& favorites);
// Where `entry` goes in a list sorted by SortFavorites: after its equals.
qsizetype SortedPosition(const QStringList& favorites, const QString& entry);
