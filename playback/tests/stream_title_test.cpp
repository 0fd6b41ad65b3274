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

}  // namespace
