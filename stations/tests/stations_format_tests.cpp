// The station lines and radio.cfg's format: the same on every system.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "narrow_text.h"
#include "station_file.h"
#include "station_lines.h"

namespace {

using Lines = std::vector<std::string>;

// 25 + 300 = 325 characters, past the 255 that StationUrlPart returns, to show that reading and
// writing the file cut nothing.
const std::string kLongUrl = "https://example.org:8000/" + std::string(300, 'u');

// Texts holding a NUL are built with an explicit length, since a plain literal would end at it. In
// the escapes, 'd' is written \x64 and the byte-order mark stands in its own literal, because a
// following hex digit would be taken into the escape.
TEST(StationFile, ReadsEveryKindOfLineEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF", "A|http://a:1/stream\r\nB|http://b:2/stream\r\n", {"A|http://a:1/stream", "B|http://b:2/stream"}},
      {"LF only", "A|a\nB|b\n", {"A|a", "B|b"}},
      {"CR only", "A|a\rB|b\r", {"A|a", "B|b"}},
      {"no final line end", "A|a\r\nB|b", {"A|a", "B|b"}},
      {"CR CR LF is two ends", "A|a\r\r\nB|b", {"A|a", "", "B|b"}},
      {"LF CR is two ends", "A|a\n\rB|b", {"A|a", "", "B|b"}},
      {"empty lines", "\r\n\r\nA|a\r\n\r\n", {"", "", "A|a", ""}},
      {"NUL ends the text", std::string("A|a\r\nB|b\0C|c\r\n", 15), {"A|a", "B|b"}},
      {"NUL first", std::string("\0A|a\r\n", 6), {}},
      {"byte-order mark is part of the first line", "\xEF\xBB\xBF" "A|a\r\n", {"\xEF\xBB\xBF" "A|a"}},
      {"bar in the name", "Jazz|FM|https://j:8000/stream\r\n", {"Jazz|FM|https://j:8000/stream"}},
      {"URL over 255 characters kept whole", "Long|" + kLongUrl + "\r\n", {"Long|" + kLongUrl}},
      {"non-ASCII name", "R\xc3\xa1\x64i\xc3\xb3 \xe2\x99\xab|https://r:1/stream\n", {"R\xc3\xa1\x64i\xc3\xb3 \xe2\x99\xab|https://r:1/stream"}},
  };
  // For "A|a\r\r\nB|b" the lines start at 0, 4 and 6: the CR at 3 ends a line alone, the one at 4
  // pairs with the LF and leaves an empty line between.
  for (const Case& c : cases) EXPECT_EQ(ParseStationFile(c.bytes), c.lines) << c.what;
}

TEST(StationFile, WritesCrLfAfterEveryLine) {
  struct Case {
    Lines lines;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"|"}, "|\r\n"},
      {{"A|a", "", "Long|" + kLongUrl}, "A|a\r\n\r\nLong|" + kLongUrl + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatStationFile(c.lines), c.bytes);
    // Reading back must tell a list of one empty line, "\r\n", from no lines at all, "".
    EXPECT_EQ(ParseStationFile(c.bytes), c.lines);
  }
}

TEST(StationLines, DeriveStationNameTakesTheLastMatchingLine) {
  const Lines lines = {"First|https://a:8000/stream", "Second|https://a:8000/stream2", "Other|https://b:1/stream",
                       "https://c:1/stream"};
  struct Case {
    std::string url, expected;
  } cases[] = {
      {"https://a:8000/stream", "Second"},  // also a prefix of the second line's URL
      {"https://a:8000/stream2", "Second"},
      {"Other", "Other"},                  // the name part counts too
      {"https://A:8000/stream", "current"}, // case-sensitive
      {"https://none:1/stream", "current"},
      {"", "current"},
      {"https://c:1/stream", ""},  // a line without '|' has an empty name
  };
  // "current" as a result means that no line matched or nothing was searched for; an empty result
  // means that the last match had no name.
  for (const Case& c : cases) EXPECT_EQ(DeriveStationName(lines, c.url, "current"), c.expected) << c.url;
}

}  // namespace
