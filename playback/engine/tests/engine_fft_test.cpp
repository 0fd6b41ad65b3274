#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fft.h"
#include "output.h"

namespace engine {
namespace {

std::vector<float> Sine(double bin, double amplitude) {
  std::vector<float> s(Fft1024::kSize);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * bin * static_cast<double>(i) / 1024.0));
  }
  return s;
}

TEST(Fft1024, SineReadsItsAmplitudeAtItsBin) {
  Fft1024 fft;
  ASSERT_TRUE(fft.Ok());
  const struct {
    double bin;
    double amplitude;
  } cases[] = {{23, 1.0}, {100, 0.5}, {400, 0.25}, {23.5, 1.0}};
  for (const auto& c : cases) {
    float out[Fft1024::kBins];
    fft.Magnitudes(Sine(c.bin, c.amplitude).data(), out);
    const auto peak = static_cast<std::size_t>(std::max_element(out, out + Fft1024::kBins) - out);
    EXPECT_NEAR(static_cast<double>(peak), c.bin, 0.5) << c.bin;
    // Between two bins the Hann window loses up to ~1.4 dB (scallop loss).
    const double expected = c.amplitude * (c.bin == std::floor(c.bin) ? 1.0 : 0.85);
    EXPECT_NEAR(out[peak], expected, 0.02 * c.amplitude + 0.01) << c.bin;
    // Far from the tone the window keeps leakage low.
    const std::size_t far = peak > 200 ? peak - 100 : peak + 100;
    EXPECT_LT(out[far], 0.001 * c.amplitude) << c.bin;
  }
}

TEST(Fft1024, SilenceIsZero) {
  Fft1024 fft;
  std::vector<float> zero(Fft1024::kSize, 0.0f);
  float out[Fft1024::kBins];
  fft.Magnitudes(zero.data(), out);
  EXPECT_EQ(*std::max_element(out, out + Fft1024::kBins), 0.0f);
}

// The history keeps the last 1024 samples in order across wrap-around.
TEST(PlayedHistory, KeepsTheLatestSamplesOldestFirst) {
  PlayedHistory history;
  std::vector<float> block(700);
  float next = 0;
  for (int round = 0; round < 5; ++round) {
    for (auto& v : block) v = next++;
    history.Push(block.data(), block.size());
  }
  std::vector<float> snap(PlayedHistory::kSize);
  history.Snapshot(snap.data());
  for (std::size_t i = 0; i < snap.size(); ++i) ASSERT_EQ(snap[i], next - 1024 + static_cast<float>(i)) << i;
}

// The version a snapshot reports is the one the spectrum's cache compares:
// it names exactly the samples copied and moves on with every push.
TEST(PlayedHistory, SnapshotNamesTheVersionItCopied) {
  PlayedHistory history;
  std::vector<float> snap(PlayedHistory::kSize);
  const uint32_t empty = history.Snapshot(snap.data());
  EXPECT_EQ(empty % 2, 0u);
  EXPECT_EQ(empty, history.Version());
  EXPECT_EQ(history.Snapshot(snap.data()), empty);  // nothing new, same version
  const float one = 0.5f;
  history.Push(&one, 1);
  const uint32_t next = history.Snapshot(snap.data());
  EXPECT_NE(next, empty);
  EXPECT_EQ(next, history.Version());
  EXPECT_EQ(snap.back(), 0.5f);
}

}  // namespace
}  // namespace engine
