/*
 * Checks how titles are separated from audio in an ICY stream, without any network. The helpers
 * build a wire image from audio intervals and metadata blocks, Strip() feeds it to an IcyStripper
 * in pieces, and the tests compare the audio and titles that come out. What matters throughout is
 * that the result doesn't depend on where the input was cut. The last test covers the parsing of
 * the interval, where 0 stands for no metadata, the value with which the stripper passes
 * everything through.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "icy.h"

namespace engine {
namespace {

struct Stripped {
  std::string audio;
  std::vector<std::string> texts;
};

// Feeds `wire` in pieces of the given sizes (cycled).
Stripped Strip(std::size_t metaint, const std::string& wire, const std::vector<std::size_t>& pieces) {
  IcyStripper stripper(metaint);
  Stripped out;
  std::size_t pos = 0, i = 0;
  while (pos < wire.size()) {
    // The sizes are used in turn and clamped to what is left. The list must not be empty, and
    // zeros alone would never reach the end.
    std::size_t n = std::min(pieces[i++ % pieces.size()], wire.size() - pos);
    stripper.Feed(
        reinterpret_cast<const uint8_t*>(wire.data() + pos), n,
        [&](const uint8_t* d, std::size_t len) { out.audio.append(reinterpret_cast<const char*>(d), len); },
        [&](const std::string& text) { out.texts.push_back(text); });
    pos += n;
  }
  // Text() must match the last title reported, or be empty if there was none.
  EXPECT_EQ(stripper.Text(), out.texts.empty() ? "" : out.texts.back());
  return out;
}

// Steps of 7 repeat only after 256 bytes, and the seeds shift the pattern, so lost or swapped
// bytes show up.
std::string Audio(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i * 7));
  return s;
}

// The length byte counts units of 16: 32 bytes give 2.
std::string Block(const std::string& bytes) {  // bytes already a multiple of 16
  return std::string(1, static_cast<char>(bytes.size() / 16)) + bytes;
}

// Rounds up with NULs: the 26 characters of title1 become 32. Text that already fills its units
// gets no NUL.
std::string Padded(std::string text) {
  text.resize((text.size() + 15) / 16 * 16, '\0');
  return Block(text);
}

TEST(IcyStripper, AnySplitGivesIdenticalAudioAndTitles) {
  const std::size_t metaint = 32;
  const std::string a = Audio(metaint, 1), b = Audio(metaint, 50), c = Audio(metaint, 90), d = Audio(metaint, 3);
  const std::string e = Audio(metaint, 17);
  const std::string title1 = "StreamTitle='One - First';";
  const std::string title2 = "StreamTitle='Two';StreamUrl='';";
  // A padded block, a zero block, the same text again (no new report), a
  // block with no terminator filling its 16*L bytes, a new text.
  const std::string noTerminator(32, 'x');
  const std::string wire = a + Padded(title1) + b + std::string(1, '\0') + c + Padded(title1) + d + Block(noTerminator) +
                           e + Padded(title2) + "tail";
  const std::string audio = a + b + c + d + e + "tail";
  // title1 is listed once although sent twice: the zero block in between doesn't clear the
  // remembered text.
  const std::vector<std::string> texts = {title1, noTerminator, title2};

  // Every single split point, then byte by byte, then random pieces.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    // Each cut gets a fresh stripper, as position and text carry over between calls. The first and
    // last cuts also feed an empty piece.
    IcyStripper stripper(metaint);
    Stripped out;
    auto sinkA = [&](const uint8_t* p, std::size_t len) { out.audio.append(reinterpret_cast<const char*>(p), len); };
    auto sinkM = [&](const std::string& t) { out.texts.push_back(t); };
    const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
    stripper.Feed(bytes, cut, sinkA, sinkM);
    stripper.Feed(bytes + cut, wire.size() - cut, sinkA, sinkM);
    ASSERT_EQ(out.audio, audio) << "cut at " << cut;
    ASSERT_EQ(out.texts, texts) << "cut at " << cut;
  }
  Stripped single = Strip(metaint, wire, {1});
  EXPECT_EQ(single.audio, audio);
  EXPECT_EQ(single.texts, texts);
  // The fixed seed makes a failure repeatable. Pieces of up to 70 bytes can hold a whole interval
  // and block, 32 + 33.
  std::mt19937 rng(7);
  std::vector<std::size_t> pieces;
  for (int i = 0; i < 50; ++i) pieces.push_back(std::uniform_int_distribution<std::size_t>(1, 70)(rng));
  Stripped random = Strip(metaint, wire, pieces);
  EXPECT_EQ(random.audio, audio);
  EXPECT_EQ(random.texts, texts);
}

TEST(IcyStripper, NulOnlyBlockIsNoTitleAndZeroIntervalPassesEverything) {
  const std::string a = Audio(16, 5);
  Stripped out = Strip(16, a + Block(std::string(16, '\0')) + a, {1000});
  EXPECT_EQ(out.audio, a + a);
  EXPECT_TRUE(out.texts.empty());

  // With interval 0 the length byte and the title count as audio, so all 49 bytes come through.
  const std::string raw = a + Padded("StreamTitle='x';") + a;
  Stripped pass = Strip(0, raw, {3});
  EXPECT_EQ(pass.audio, raw);
  EXPECT_TRUE(pass.texts.empty());
}

TEST(IcyStripper, LargestBlockIsKeptWhole) {
  // 255 units, or 4080 bytes, are the most a single length byte can announce.
  const std::string text(255 * 16, 'T');
  Stripped out = Strip(8, Audio(8, 0) + Block(text) + Audio(8, 1), {100});
  ASSERT_EQ(out.texts.size(), 1u);
  EXPECT_EQ(out.texts[0], text);
  EXPECT_EQ(out.audio, Audio(8, 0) + Audio(8, 1));
}

// Blanks around the number are accepted; signs, blanks inside it and trailing letters are not.
// Values above 1048576 give 0, just like text that isn't a number.
TEST(ParseMetaInt, OnlyPlainSaneNumbersCount) {
  struct Case {
    const char* value;
    std::size_t expected;
  } cases[] = {
      {"8192", 8192},       {" 16000 ", 16000},     {"1048576", 1048576},  // the largest accepted
      {"1048577", 0},       {"99999999999999", 0},  {"0", 0},
      {"", 0},              {"-8192", 0},           {"8192abc", 0},
      {"abc", 0},           {"0x2000", 0},          {"+8192", 0},
      {"81 92", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMetaInt(c.value), c.expected) << "'" << c.value << "'";
}

}  // namespace
}  // namespace engine
