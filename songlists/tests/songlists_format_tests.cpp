// fav.txt's and history.txt's format, the stored form of a title, the
// favorites match and the history line: the same on every system.
#include <gtest/gtest.h>

#include <QDateTime>
#include <string_view>

#include "song_list_file.h"
#include "song_list_test_text.h"
#include "song_titles.h"

namespace {

using namespace song_list_test;

// An entry's line end closes it rather than separating it from the next, so the last entry has one
// too.
TEST(SongListFormat, WritesUtf16LittleEndianWithCrLfAfterEveryEntry) {
  EXPECT_EQ(FormatSongList({}), Bytes("\xFF\xFE"));
  // ü is U+00FC and gives FC 00, ♫ is U+266B and gives 6B 26: low byte first. The 18 bytes are the
  // mark's 2 and, for each of the two entries, 4 code units of 2 bytes.
  EXPECT_EQ(FormatSongList(L({u"Ab", u"ü♫"})),
            Bytes("\xFF\xFE" "A\0b\0\r\0\n\0" "\xFC\0\x6B\x26\r\0\n\0", 18));
  // No entries and one empty entry must stay different: the first is the mark alone, the second
  // the mark and one line end.
  const QStringList lists[] = {
      {}, L({u""}), L({u"", u""}), L({u"one"}), L({u"a", u"", u"b"}), L({u"\U0001F3B5 \uFFFD", u"Ünïcödé"})};
  for (const QStringList& list : lists) EXPECT_EQ(ParseSongList(FormatSongList(list)), list);
}

TEST(SongTitles, StoredFormAndFavoritesMatch) {
  // 301 characters: without the first, 300 are left, of which the stored form keeps 255.
  const QString longTitle = QStringLiteral(" ") + QString(300, u'x');
  EXPECT_EQ(StoredTitle(QStringLiteral(" Song")), QStringLiteral("Song"));
  EXPECT_EQ(StoredTitle(QStringLiteral("x")), QString());
  EXPECT_EQ(StoredTitle(QString()), QString());
  EXPECT_EQ(StoredTitle(longTitle), longTitle.mid(1, 255));
  EXPECT_EQ(StoredTitle(longTitle).size(), 255);

  // The title's stored form is searched for inside each favorite, not the other way round.
  const QStringList favorites = L({u"Song A (live)", u"Artist", u"", u"Grüße ♫"});
  struct Case {
    const char16_t* title;
    bool contained;
  } cases[] = {
      {u" Song A", true},            // inside a longer favorite
      {u" Song A (live)", true},
      {u" Artist - Other Song", false},  // a favorite holding a part of the title
      {u" song a", false},           // case counts
      {u"XSong A", true},            // the first character is never looked at
      {u" ", false},                 // empty stored form, despite the empty entry
      {u"", false},
      {u" Grüße ♫", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FavoritesContain(favorites, QString::fromUtf16(c.title)), c.contained) << QString::fromUtf16(c.title).toStdString();
  // The title's stored form is cut to 255 characters, so "tail" never takes part and the longer
  // favorite still contains it.
  EXPECT_TRUE(FavoritesContain({longTitle.mid(1, 255) + QStringLiteral(" (remix)")}, longTitle + QStringLiteral("tail")));
}

// At midnight to the second the time is left out: 0:00:00.500 gives the date alone, while 0:00:01
// gives a full time.
TEST(SongTitles, HistoryLineIsShortDateLongTimeArrowAndTheShownTitle) {
  const QDate day(2026, 12, 20);
  struct Case {
    const char* locale;
    QTime time;
    const char16_t* line;
  } cases[] = {
      {"en_US", QTime(13, 4, 5), u"12/20/26 1:04:05 PM -->  Hello"},
      {"de_DE", QTime(13, 4, 5), u"20.12.26 13:04:05 -->  Hello"},
      {"de_DE", QTime(0, 0, 1), u"20.12.26 00:00:01 -->  Hello"},
      {"de_DE", QTime(0, 0, 0), u"20.12.26 -->  Hello"},
      {"en_US", QTime(0, 0, 0, 500), u"12/20/26 -->  Hello"},
      {"ja_JP", QTime(9, 8, 7), u"2026/12/20 9時08分07秒 -->  Hello"},
  };
  // The locale is passed in, so the expected lines don't depend on the settings of the machine
  // that runs the test.
  for (const Case& c : cases) {
    const QLocale locale(QString::fromLatin1(c.locale));
    EXPECT_EQ(HistoryLine(QDateTime(day, c.time), QStringLiteral(" Hello"), locale), QString::fromUtf16(c.line))
        << c.locale;
  }
  // No locale's text keeps a time zone.
  for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    // A UTC time makes a long time format name its zone. Taking that name out must leave neither a
    // space at the end nor an empty pair of brackets.
    const QString text = HistoryDateTimeText(QDateTime(day, QTime(13, 4, 5), Qt::UTC), locale);
    EXPECT_FALSE(text.contains(QStringLiteral("UTC"))) << locale.name().toStdString() << ": " << text.toStdString();
    EXPECT_FALSE(text.endsWith(u' ') || text.contains(QStringLiteral("()"))) << text.toStdString();
  }
}

}  // namespace
