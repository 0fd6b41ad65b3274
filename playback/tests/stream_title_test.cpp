#include <gtest/gtest.h>

#include "stream_title.h"

namespace {

struct TitleCase {
  const char* meta;
  bool found;
  const char* title;
};

TEST(ParseStreamTitle, CutsBetweenTheKeyAndTheFirstSemicolonOfTheWholeText) {
  const TitleCase cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
      {"StreamTitle='';", true, ""},
      // The first ";" anywhere ends it, two characters before it.
      {"StreamTitle='Rock;Roll';", true, "Roc"},
      {"StreamUrl='x';StreamTitle='Song';", true, ""},
      // Whatever stands in the quote's place is skipped, whatever stands
      // before the ";" is dropped.
      {"StreamTitle=\"Song\";", true, "Song"},
      {"StreamTitle=Song;", true, "on"},
      // No ";": the length is negative, so the title is empty.
      {"StreamTitle='Song'", true, ""},
      // The text ends before the computed end.
      {"StreamTitle=';", true, ""},
      {"xxStreamTitle='AB';", true, "AB"},
      {"StreamTitle=", true, ""},
      {"", false, ""},
      {"StreamUrl='http://x';", false, ""},
      {"streamtitle='lower';", false, ""},
  };
  for (const TitleCase& c : cases) {
    const std::optional<std::string> title = ParseStreamTitle(c.meta);
    ASSERT_EQ(title.has_value(), c.found) << c.meta;
    if (c.found) {
      EXPECT_EQ(*title, c.title) << c.meta;
    }
  }
}

TEST(DecodeUtf8Strict, DecodesValidTextAndEmptiesInvalidText) {
  struct Case {
    std::string bytes;
    QString text;
  } cases[] = {
      {"Artist - Song", QStringLiteral("Artist - Song")},
      {"", QString()},
      {"Caf\xC3\xA9 \xE2\x82\xAC", QString::fromUtf16(u"Caf\u00e9 \u20ac")},  // two- and three-byte
      {"\xE6\x97\xA5\xE6\x9C\xAC", QString::fromUtf16(u"\u65e5\u672c")},
      {"\xF0\x9F\x8E\xB5", QString::fromUtf16(u"\U0001F3B5")},  // four-byte: a surrogate pair
      // Latin-1: a byte of 0x80 or above followed by a plain letter.
      {"Caf\xE9 au lait", QString()},
      {"\xC3", QString()},             // lead byte at the end
      {"\xE2\x82", QString()},         // three-byte sequence cut short
      {"A\x80" "B", QString()},        // lone continuation byte
      {"\xC0\xAF", QString()},         // overlong "/"
      {"\xE0\x80\xAF", QString()},     // overlong, three bytes
      {"\xED\xA0\x80", QString()},     // a surrogate
      {"\xF4\x90\x80\x80", QString()}, // above U+10FFFF
      {"\xFF", QString()},
  };
  for (const Case& c : cases) {
    const QString decoded = DecodeUtf8Strict(c.bytes);
    EXPECT_EQ(decoded, c.text) << c.bytes;
  }
}

}  // namespace
