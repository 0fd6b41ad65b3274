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
