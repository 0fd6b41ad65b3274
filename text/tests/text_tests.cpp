// The text helpers: strict UTF-8, the player's carriage-return line
// breaks as line feeds, and the web search URL of a title.
#include <gtest/gtest.h>

#include "display_text.h"
#include "utf8_text.h"
#include "web_search.h"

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

// Stations send titles in UTF-8, Latin-1 or Windows-1252 without saying
// which: valid UTF-8 stays UTF-8, anything else is read as Windows-1252.
TEST(DecodeStationText, ReadsUtf8AsUtf8AndEverythingElseAsWindows1252) {
  struct Case {
    std::string bytes;
    QString text;
  } cases[] = {
      {"", QString()},
      {"Artist - Song", QStringLiteral("Artist - Song")},
      {"Caf\xC3\xA9 \xE2\x82\xAC 5", QString::fromUtf16(u"Caf\u00e9 \u20ac 5")},         // UTF-8
      {"Bj\xF6rk - J\xF3ga", QString::fromUtf16(u"Bj\u00f6rk - J\u00f3ga")},             // Latin-1
      {"\x93Quoted\x94 \x96 \x80 5 \x99", QString::fromUtf16(u"\u201cQuoted\u201d \u2013 \u20ac 5 \u2122")},  // 1252
      {"\x8A\x9A\x8E\x9E\x9F\x8C\x9C\x83", QString::fromUtf16(u"\u0160\u0161\u017d\u017e\u0178\u0152\u0153\u0192")},
      {"\x81\x8D\x8F\x90\x9D", QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d")},  // undefined in 1252
      // A UTF-8 sequence beside a Latin-1 byte: the whole text is one or
      // the other, never half of each.
      {"Caf\xC3\xA9 cr\xE8me", QString::fromUtf16(u"Caf\u00c3\u00a9 cr\u00e8me")},
      {"\xC3", QString::fromUtf16(u"\u00c3")},       // a cut-off UTF-8 lead byte
      {"\xED\xA0\x80", QString::fromUtf16(u"\u00ed\u00a0\u20ac")},  // a surrogate in UTF-8 form
      {"\xFF\xFE", QString::fromUtf16(u"\u00ff\u00fe")},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeStationText(c.bytes), c.text) << c.bytes;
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

TEST(WebSearchUrl, KeepsTheWholeTitleInTheQueryUnderAnyAddress) {
  const struct {
    const char* address;
    const char16_t* text;
    const char* url;
  } cases[] = {
      {"", u"Song", "https://www.google.com/search?hl=en&q=Song"},
      {"http://127.0.0.1:9/find//", u"x", "http://127.0.0.1:9/find/search?hl=en&q=x"},
      {"https://search.example.org", u" A & B +1 #2 a=b",
       "https://search.example.org/search?hl=en&q=%20A%20%26%20B%20%2B1%20%232%20a%3Db"},
      {"https://search.example.org", u"Caf\u00e9 \U0001F3B5\r\n",
       "https://search.example.org/search?hl=en&q=Caf%C3%A9%20%F0%9F%8E%B5%0D%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebSearchUrl(QString::fromUtf8(c.address), QString::fromUtf16(c.text)).toEncoded(), QByteArray(c.url))
        << c.address;
  }
}

}  // namespace
