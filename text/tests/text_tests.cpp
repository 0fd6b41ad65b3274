// The text helpers: strict UTF-8 and the player's carriage-return line
// breaks as line feeds.
#include <gtest/gtest.h>

#include "display_text.h"
#include "utf8_text.h"

namespace {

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

TEST(WithLineFeeds, TurnsEveryCarriageReturnIntoOneLineFeedAndKeepsTheRest) {
  const struct {
    const char16_t* text;
    const char16_t* shown;
  } cases[] = {
      {u"name\r\rDelete from list?", u"name\n\nDelete from list?"},
      {u"\r\n...::( Banner )::...", u"\n...::( Banner )::..."},
      {u"a\n\rb", u"a\n\nb"},
      {u" Say \"Hello\" Again ", u" Say \"Hello\" Again "},
  };
  for (const auto& c : cases) EXPECT_EQ(WithLineFeeds(QString::fromUtf16(c.text)), QString::fromUtf16(c.shown));
}

}  // namespace
