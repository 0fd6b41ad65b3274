// On Windows the narrow texts (radio.cfg, a fav.txt without a byte-order
// mark) are in the ANSI code page. scripts/test-windows.sh runs this under
// Wine once with code page 1252 and once with 1251, and says which in
// SORVELA_EXPECT_ACP, so a run in some other code page fails instead of
// testing nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "narrow_text.h"

namespace {

TEST(NarrowTextWindows, RunsInTheCodePageTheScriptAskedFor) {
  const char* expected = std::getenv("SORVELA_EXPECT_ACP");
  ASSERT_NE(expected, nullptr) << "set SORVELA_EXPECT_ACP to the code page Wine was started in";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

// Letters whose byte differs between the code pages: a file written by the
// Windows program in one of them reads back as the same letters.
TEST(NarrowTextWindows, BytesAreTheAnsiCodePagesLetters) {
  struct Case {
    UINT codePage;
    std::string narrow;
    QString wide;
  };
  const Case cases[] = {
      {1252, "Caf\xE9 \x80 \xDF", QStringLiteral(u"Café € ß")},
      {1252, "\xC4\xD6\xDC\xE4\xF6\xFC", QStringLiteral(u"ÄÖÜäöü")},
      {1251, "\xD0\xE0\xE4\xE8\xEE \xC9\xE9", QStringLiteral(u"Радио Йй")},
      {1251, "\xA8\xB8 \x88", QStringLiteral(u"Ёё €")},
  };
  int run = 0;
  for (const Case& c : cases) {
    if (c.codePage != GetACP()) continue;
    ++run;
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(NarrowToWide(c.narrow), c.wide);
    EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
  }
  EXPECT_GT(run, 0) << "no case for code page " << GetACP();
}

// Every byte the code page defines comes back as itself: a radio.cfg in
// that code page is read and saved byte for byte.
TEST(NarrowTextWindows, EveryDefinedByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t wide = 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) == 1) all += byte;
  }
  ASSERT_GT(all.size(), 240u);
  EXPECT_EQ(WideToNarrow(NarrowToWide(all)), all);
  EXPECT_EQ(NarrowToWide(all).size(), static_cast<qsizetype>(all.size()));
}

}  // namespace
