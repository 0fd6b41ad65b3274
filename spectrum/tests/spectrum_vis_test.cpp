// The analyser on small frames, pixel by pixel: levels from magnitudes, the
// falls of bars and peaks, both styles, clearing and backdrop, offsets and
// clipping, and the copy onto targets of other sizes and formats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "picture.h"
#include "spectrum_vis.h"

namespace {

constexpr TColor kGreen = 0x0000FF00;
constexpr TColor kRed = 0x000000FF;
constexpr TColor kBlue = 0x00FF0000;

using testsupport::Picture;

QImage Target(int w, int h, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  image.fill(QColor(0, 0, 255));  // blue: what the target showed before
  return image;
}

// A magnitude whose level is exactly `level` (levels truncate |v| × 500).
float MagnitudeFor(int level) { return (static_cast<float>(level) + 0.5f) / 500.0f; }

// With BinStep 1, column i reads value 5 + i.
FftBlock Levels(const std::vector<int>& perColumn) {
  FftBlock block{};
  for (std::size_t i = 0; i < perColumn.size(); ++i) block[5 + i] = MagnitudeFor(perColumn[i]);
  return block;
}

TSpectrum Green(int w, int h) {
  TSpectrum s(w, h);
  s.BarColor = kGreen;
  s.PeakMarkColor = kRed;
  return s;
}

TEST(SpectrumColors, WindowsColorValuesBecomeOpaquePixels) {
  const struct {
    TColor color;
    QRgb rgb;
  } cases[] = {
      {0x00000000, qRgb(0, 0, 0)},       {0x000000FF, qRgb(255, 0, 0)},   {0x0000FF00, qRgb(0, 255, 0)},
      {0x00FF0000, qRgb(0, 0, 255)},     {0x0000FFFF, qRgb(255, 255, 0)}, {0x00123456, qRgb(0x56, 0x34, 0x12)},
      {0xAB123456, qRgb(0x56, 0x34, 0x12)},  // the top byte is no part of the color
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToRgb(c.color), c.rgb) << std::hex << c.color;
}

TEST(Spectrum, ConstructionValues) {
  TSpectrum s(76, 49);
  EXPECT_EQ(s.FrameBitmap.size(), QSize(76, 49));
  EXPECT_EQ(s.BackdropBitmap.size(), QSize(76, 49));
  EXPECT_EQ(Picture(s.FrameBitmap), std::vector<std::string>(49, std::string(76, '.')));
  EXPECT_EQ(s.ClearColor, 0x00000000u);
  EXPECT_EQ(s.LevelLimit, 100);
  EXPECT_EQ(s.BarColor, 0x00FFFFFFu);
  EXPECT_EQ(s.PeakMarkColor, 0x0000FFFFu);
  EXPECT_EQ(s.DrawStyle, 0u);
  EXPECT_EQ(s.BinStep, 1);
  EXPECT_TRUE(s.EraseBeforeDraw);
  EXPECT_FALSE(s.PaintBackdrop);
  EXPECT_EQ(s.PeakDecay, 1);
  EXPECT_EQ(s.BarDecay, 3);
  EXPECT_EQ(s.BlockWidth, 5);
  EXPECT_TRUE(s.MarkPeaks);
  for (std::size_t i = 0; i < TSpectrum::kColumns; ++i) EXPECT_EQ(s.PeakLevels[i] | s.BarLevels[i], 0) << i;

  // No size at all: every frame is clipped away, and nothing breaks.
  TSpectrum none(-5, 3);
  EXPECT_EQ(none.FrameBitmap.width(), 0);
  QImage target = Target(2, 2);
  none.RenderFrame(target, Levels({50}), 0, 0);
  EXPECT_EQ(Picture(target), (std::vector<std::string>{"BB", "BB"}));
  EXPECT_EQ(none.BarLevels[0], 50);
}

TEST(Spectrum, LevelIsTheTruncatedMagnitudeTimes500UpToTheLimit) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    int level;
  } cases[] = {
      {0.0019f, 0}, {0.002f, 1},  {0.1f, 50},  {0.5f, 100},  // 250, lowered to 100
      {-0.1f, 50},  {-0.002f, 1}, {0.0f, 0},   {inf, 100},   {-inf, 100},
      {std::nanf(""), 0},  // not a number: no level
  };
  TSpectrum s(1, 1);
  FftBlock block{};
  for (std::size_t i = 0; i < std::size(cases); ++i) block[5 + i] = cases[i].value;
  QImage target = Target(1, 1);
  s.RenderFrame(target, block, 0, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(s.BarLevels[i], cases[i].level) << cases[i].value;
    EXPECT_EQ(s.PeakLevels[i], cases[i].level) << cases[i].value;
  }

  TSpectrum low(1, 1);
  low.LevelLimit = 30;
  low.RenderFrame(target, block, 0, 0);
  EXPECT_EQ(low.BarLevels[2], 30);  // 0.1 gives 50
  EXPECT_EQ(low.BarLevels[1], 1);
}

TEST(Spectrum, BarsAndPeaksFallByTheirDecaysToTheFloor) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t peak, bar, level, peakDecay, barDecay;
    int32_t peakAfter, barAfter;
  } cases[] = {
      {50, 50, 10, 1, 6, 49, 44},  // the main window's decays
      {50, 50, 60, 1, 6, 60, 60},  // a higher level: both jump to it
      {50, 50, 50, 1, 6, 50, 50},  // equal counts as not lower
      {4, 4, 0, 1, 6, 3, 0},       // 4 - 6 = -2: the floor makes it 0
      {12, 12, 10, 1, 6, 11, 6},   // a fall is not held at the level
      {3, 3, 0, 5, 1, 0, 2},       // the peak meets the floor
      {0, 0, 0, 1, 6, 0, 0},
      {5, 5, 0, kMin, kMin, kMax, kMax},  // a nonsense decay saturates, never overflows
  };
  for (const auto& c : cases) {
    TSpectrum s(1, 1);
    s.PeakDecay = c.peakDecay;
    s.BarDecay = c.barDecay;
    s.PeakLevels[0] = c.peak;
    s.BarLevels[0] = c.bar;
    QImage target = Target(1, 1);
    s.RenderFrame(target, Levels({c.level}), 0, 0);
    EXPECT_EQ(s.PeakLevels[0], c.peakAfter) << c.peak << "/" << c.bar << " at " << c.level;
    EXPECT_EQ(s.BarLevels[0], c.barAfter) << c.peak << "/" << c.bar << " at " << c.level;
  }

  // After the fall below it, the bar rises back to a level that stays.
  TSpectrum s(1, 1);
  s.BarDecay = 6;
  s.BarLevels[0] = 12;
  QImage target = Target(1, 1);
  s.RenderFrame(target, Levels({10}), 0, 0);
  EXPECT_EQ(s.BarLevels[0], 6);
  s.RenderFrame(target, Levels({10}), 0, 0);
  EXPECT_EQ(s.BarLevels[0], 10);
}

// The main window's configuration: once the levels have fallen to 0, a
// black frame with a row of green dots at x = 2 to 75 on the bottom row.
TEST(Spectrum, SilenceWithTheWindowsConfigurationIsARowOfDots) {
  TSpectrum s(76, 49);
  s.BinStep = 3;
  s.BarColor = kGreen;
  s.PeakMarkColor = kRed;
  s.ClearColor = 0;
  s.DrawStyle = 0;
  s.BlockWidth = 1;
  s.BarDecay = 6;
  s.PeakLevels.fill(30);
  s.BarLevels.fill(30);
  QImage target = Target(76, 49);
  const FftBlock silence{};
  for (int frame = 0; frame < 29; ++frame) s.RenderFrame(target, silence, 2, -1);
  // Peaks fall by one a frame: one frame short of the floor, the dots are on row 47.
  EXPECT_EQ(Picture(target)[47], ".." + std::string(74, 'G'));
  s.RenderFrame(target, silence, 2, -1);
  std::vector<std::string> expected(49, std::string(76, '.'));
  expected[48] = ".." + std::string(74, 'G');
  EXPECT_EQ(Picture(target), expected);
}

TEST(Spectrum, LineStyleDrawsBarsUpFromTheBaselineAndPeakDotsAboveThem) {
  // 6 × 5, columns at x = 1 + i, baseline on row 4 (H + Y with Y = -1).
  // Column 0: level 2 from nothing. Column 1: silence, its dot on the
  // baseline. Column 2: 4/4 falling at level 1: peak 3, bar to the floor.
  // Column 3: level 9, above the top. Column 4: a peak of 6 falls to 5,
  // just above the top. Column 5 lies beyond the right edge.
  const struct {
    bool markPeaks;
    std::vector<std::string> picture;
  } cases[] = {
      {true, {"....G.", "...GG.", ".G..G.", ".G..G.", ".GG.G."}},
      {false, {"....G.", "....G.", "....G.", ".G..G.", ".G..G."}},
  };
  for (const auto& c : cases) {
    TSpectrum s = Green(6, 5);
    s.BarDecay = 6;
    s.MarkPeaks = c.markPeaks;
    s.PeakLevels[2] = s.BarLevels[2] = 4;
    s.PeakLevels[4] = 6;
    QImage target = Target(6, 5);
    s.RenderFrame(target, Levels({2, 0, 1, 9, 0, 7}), 1, -1);
    EXPECT_EQ(Picture(target), c.picture) << "peaks " << c.markPeaks;
  }
}

TEST(Spectrum, BlockStyleDrawsBlocksWithAGapAndPeakLinesUnderThem) {
  // BlockWidth 5, X = 0: column 0 covers x = 0 to 4, column 1 x = 6 to 10,
  // column 2 x = 12 to 16 (clipped at 13). Baseline row 6, below the frame.
  // Column 0: level 2, its peak line hidden under the block's top row.
  // Column 1: 5/5 falling at level 3 (decays 1 and 3): peak 4, bar 2.
  TSpectrum s = Green(14, 6);
  s.DrawStyle = 1;
  s.PeakLevels[1] = s.BarLevels[1] = 5;
  QImage target = Target(14, 6);
  s.RenderFrame(target, Levels({2, 3, 1}), 0, 0);
  EXPECT_EQ(Picture(target), (std::vector<std::string>{
                                 "..............",
                                 "..............",
                                 "......RRRRR...",
                                 "..............",
                                 "GGGGG.GGGGG...",
                                 "GGGGG.GGGGG.GG",
                             }));
}

TEST(Spectrum, AnotherStyleUpdatesTheLevelsAndClearsButDrawsNoColumn) {
  TSpectrum s = Green(3, 3);
  s.DrawStyle = 2;
  QImage target = Target(3, 3);
  s.RenderFrame(target, Levels({2, 0, 5}), 0, -1);
  EXPECT_EQ(Picture(target), (std::vector<std::string>{"...", "...", "..."}));
  EXPECT_EQ(s.BarLevels[0], 2);
  EXPECT_EQ(s.PeakLevels[2], 5);
}

TEST(Spectrum, WithoutClearingOldPixelsStandAndTheBackdropNeedsClearing) {
  // 2 × 4, baseline row 3. Frame 1: column 0 at level 3 (the whole column),
  // column 1 silent. Frame 2: silence; column 0's bar falls to 0, its peak to 2.
  const struct {
    bool erase, backdrop;
    std::vector<std::string> picture;
  } cases[] = {
      {true, false, {"..", "G.", "..", ".G"}},
      {true, true, {"RR", "GR", "RR", "RG"}},
      {false, false, {"G.", "G.", "G.", "GG"}},
      {false, true, {"G.", "G.", "G.", "GG"}},  // a backdrop without clearing does nothing
  };
  for (const auto& c : cases) {
    TSpectrum s = Green(2, 4);
    s.BarDecay = 6;
    s.EraseBeforeDraw = c.erase;
    s.PaintBackdrop = c.backdrop;
    s.BackdropBitmap.fill(ColorToRgb(kRed));
    QImage target = Target(2, 4);
    s.RenderFrame(target, Levels({3, 0}), 0, -1);
    s.RenderFrame(target, FftBlock{}, 0, -1);
    EXPECT_EQ(Picture(target), c.picture) << "erase " << c.erase << " backdrop " << c.backdrop;
  }
}

TEST(Spectrum, OffsetsMoveTheColumnsAndWhatFallsOutsideIsClipped) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // 3 × 3; levels 3, 3, 1, 0, 5 for columns 0 to 4.
  const struct {
    int32_t x, y;
    std::vector<std::string> picture;
  } cases[] = {
      {-2, -1, {"..G", "G.G", "GGG"}},  // columns 0 and 1 lie left of the frame
      {0, 0, {"GG.", "GG.", "GGG"}},    // baseline just below: column 2 shows only its peak
      {0, 1, {"...", "GG.", "GG."}},    // baseline two below: peaks of 3 on row 1
      {0, -3, {"GGG", "...", "..."}},   // baseline on row 0: the rest of the bars is above
      {kMax, kMax, {"...", "...", "..."}},
      {kMin, kMin, {"...", "...", "..."}},
  };
  for (const auto& c : cases) {
    TSpectrum s = Green(3, 3);
    QImage target = Target(3, 3);
    s.RenderFrame(target, Levels({3, 3, 1, 0, 5}), c.x, c.y);
    EXPECT_EQ(Picture(target), c.picture) << c.x << "," << c.y;
  }
}

TEST(Spectrum, TheWholeFrameReplacesTheTargetsCornerWhateverItsSizeOrFormat) {
  // The frame: 2 × 2, column 0 at level 1 (baseline row 1), column 1 silent.
  const std::vector<std::string> frame = {"G.", "GG"};
  const struct {
    int w, h;
    QImage::Format format;
    std::vector<std::string> picture;
  } cases[] = {
      {2, 2, QImage::Format_RGB32, frame},
      {4, 3, QImage::Format_RGB32, {"G.BB", "GGBB", "BBBB"}},
      {1, 1, QImage::Format_RGB32, {"G"}},
      {3, 2, QImage::Format_ARGB32_Premultiplied, {"G.B", "GGB"}},
      {2, 2, QImage::Format_RGB888, frame},
      {0, 0, QImage::Format_RGB32, {}},
  };
  for (const auto& c : cases) {
    TSpectrum s = Green(2, 2);
    QImage target = Target(c.w, c.h, c.format);
    s.RenderFrame(target, Levels({1, 0}), 0, -1);
    EXPECT_EQ(Picture(target), c.picture) << c.w << "x" << c.h << " format " << c.format;
    if (!target.isNull()) {
      EXPECT_EQ(target.format(), c.format);
    }
  }
}

// Columns read 5 + i × BinStep; a step that would reach past the 512 filled
// values (or before the block) reads silence there.
TEST(Spectrum, ColumnsReadTheirBinsAndNothingOutsideTheFilledValues) {
  FftBlock block{};
  for (int bin = 0; bin < TSpectrum::kFilledBins; ++bin) block[static_cast<std::size_t>(bin)] = MagnitudeFor(bin % 100);
  block[512] = MagnitudeFor(99);  // never filled, never read
  const struct {
    int32_t step;
    int column;
    int level;
  } cases[] = {
      {3, 0, 5},   {3, 1, 8},    {3, 128, 89},  // bin 389
      {0, 128, 5}, {4, 126, 9},  // bin 509
      {4, 127, 0}, {4, 128, 0},  {-1, 4, 1},    {-1, 6, 0},
  };
  for (const auto& c : cases) {
    TSpectrum s(1, 1);
    s.BinStep = c.step;
    QImage target = Target(1, 1);
    s.RenderFrame(target, block, 0, 0);
    EXPECT_EQ(s.BarLevels[static_cast<std::size_t>(c.column)], c.level) << "step " << c.step << " column " << c.column;
  }
}

}  // namespace

namespace {

// Catching up on missed frames of silence leaves the levels exactly as that
// many frames of silence fed one by one, for any decays, limits and start.
TEST(SpectrumCatchUp, EqualsTheSameNumberOfSilentFramesFedOneByOne) {
  const struct {
    const char* what;
    int32_t peakDecay, barDecay, limit;
  } configs[] = {
      {"the window's decays", 1, 6, 100},
      {"no decay", 0, 0, 100},
      {"rising decays", -2, -1, 100},
      {"a negative limit", 1, 6, -5},
  };
  const int64_t counts[] = {0, 1, 2, 5, 17, 60, 400};
  const FftBlock silence{};
  for (const auto& c : configs) {
    for (const int64_t frames : counts) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(frames) + " frames");
      TSpectrum fed(8, 8), caught(8, 8);
      for (TSpectrum* s : {&fed, &caught}) {
        s->PeakDecay = c.peakDecay;
        s->BarDecay = c.barDecay;
        s->LevelLimit = c.limit;
        for (int i = 0; i < TSpectrum::kColumns; ++i) {
          // Every start from silent to loud, peaks at or above their bars.
          s->BarLevels[static_cast<std::size_t>(i)] = (i * 7) % 101;
          s->PeakLevels[static_cast<std::size_t>(i)] = (i * 7) % 101 + i % 5;
        }
      }
      QImage target(8, 8, QImage::Format_RGB32);
      for (int64_t f = 0; f < frames; ++f) fed.RenderFrame(target, silence, 0, 0);
      caught.AdvanceSilentFrames(frames);
      EXPECT_EQ(caught.PeakLevels, fed.PeakLevels);
      EXPECT_EQ(caught.BarLevels, fed.BarLevels);
    }
  }
}

TEST(SpectrumCatchUp, AnyNumberOfFramesStaysInRange) {
  TSpectrum falling(8, 8), rising(8, 8);
  rising.PeakDecay = rising.BarDecay = -3;
  for (TSpectrum* s : {&falling, &rising}) {
    s->PeakLevels.fill(50);
    s->BarLevels.fill(40);
    s->AdvanceSilentFrames(std::numeric_limits<int64_t>::max());
  }
  EXPECT_EQ(falling.PeakLevels[0], 0);
  EXPECT_EQ(falling.BarLevels[128], 0);
  EXPECT_EQ(rising.PeakLevels[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(rising.BarLevels[128], std::numeric_limits<int32_t>::max());
  falling.AdvanceSilentFrames(-5);  // nothing missed
  EXPECT_EQ(falling.PeakLevels[0], 0);
}

}  // namespace
