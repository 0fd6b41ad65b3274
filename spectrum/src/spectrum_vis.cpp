#include "spectrum_vis.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr QImage::Format kFormat = QImage::Format_RGB32;

// Levels and decays are the owner's plain integers: fall in 64 bits and
// come back into range, so no setting can overflow.
int32_t Fall(int32_t level, int32_t decay) {
  const int64_t fallen = static_cast<int64_t>(level) - decay;
  return static_cast<int32_t>(
      std::clamp<int64_t>(fallen, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// |v| × 500 in double precision, truncated, at most `limit`. A value that
// is not a number has no level.
int32_t LevelOf(float v, int32_t limit) {
  const double x = std::fabs(static_cast<double>(v)) * 500.0;
  if (x < static_cast<double>(limit)) return static_cast<int32_t>(x);
  if (x >= static_cast<double>(limit)) return limit;
  return 0;
}

// The frame's pixels, taken once per frame: no per-pixel look-ups.
struct Canvas {
  explicit Canvas(QImage& image)
      : pixels(reinterpret_cast<QRgb*>(image.bits())),
        stride(image.bytesPerLine() / 4),
        width(image.width()),
        height(image.height()) {}

  // Fills columns x0..x1 and rows y0..y1 (inclusive; coordinates may lie
  // anywhere) with `rgb`, clipped to the frame.
  void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb rgb) const {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, width - 1);
    y1 = std::min<int64_t>(y1, height - 1);
    if (x0 > x1 || y0 > y1) return;
    for (int64_t y = y0; y <= y1; ++y) std::fill(pixels + y * stride + x0, pixels + y * stride + x1 + 1, rgb);
  }

  QRgb* pixels;
  int64_t stride;  // in pixels
  int64_t width;
  int64_t height;
};

// Copies `from` onto `to` at (0, 0), clipped to both.
void Copy(const QImage& from, QImage& to) {
  if (&from == &to) return;
  const int w = std::min(from.width(), to.width());
  const int h = std::min(from.height(), to.height());
  if (w <= 0 || h <= 0) return;
  if (from.format() == to.format() && from.depth() == 32) {
    const auto bytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(to.scanLine(y), from.constScanLine(y), bytes);
    return;
  }
  QPainter painter(&to);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), from, QRect(0, 0, w, h));
}

// Column x = X + i: the bar's pixels from the baseline H + Y upwards, and the
// peak mark one pixel at H + Y − peak, all in BarColor.
void DrawLines(const TSpectrum& s, const Canvas& frame, int64_t offsetX, int64_t offsetY) {
  const QRgb bar = ColorToRgb(s.BarColor);
  const int64_t base = frame.height + offsetY;
  for (int i = 0; i < TSpectrum::kColumns; ++i) {
    const int64_t x = offsetX + i;
    if (x < 0 || x >= frame.width) continue;
    const int64_t level = s.BarLevels[static_cast<std::size_t>(i)];
    frame.Fill(x, base - level + 1, x, base, bar);
    if (s.MarkPeaks) {
      const int64_t y = base - s.PeakLevels[static_cast<std::size_t>(i)];
      frame.Fill(x, y, x, y, bar);
    }
  }
}

// Blocks BlockWidth wide with a one-pixel gap: the peak line first, then the
// block over it, which covers the line where they meet.
void DrawBlocks(const TSpectrum& s, const Canvas& frame, int64_t offsetX, int64_t offsetY) {
  const QRgb bar = ColorToRgb(s.BarColor);
  const QRgb mark = ColorToRgb(s.PeakMarkColor);
  const int64_t base = frame.height + offsetY;
  const int64_t pitch = static_cast<int64_t>(s.BlockWidth) + 1;
  for (int i = 0; i < TSpectrum::kColumns; ++i) {
    const int64_t left = offsetX + i * pitch;
    const int64_t right = left + s.BlockWidth;
    if (s.MarkPeaks) {
      const int64_t y = base - s.PeakLevels[static_cast<std::size_t>(i)];
      frame.Fill(left, y, right - 1, y, mark);
    }
    frame.Fill(left, base - s.BarLevels[static_cast<std::size_t>(i)], right - 1, base - 1, bar);
  }
}

}  // namespace

QRgb ColorToRgb(TColor color) {
  return qRgb(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
              static_cast<int>((color >> 16) & 0xFFu));
}

TSpectrum::TSpectrum(int32_t width, int32_t height)
    : FrameBitmap(std::max(width, 0), std::max(height, 0), kFormat),
      BackdropBitmap(std::max(width, 0), std::max(height, 0), kFormat) {
  // Never show or copy memory nobody wrote.
  FrameBitmap.fill(ColorToRgb(0));
  BackdropBitmap.fill(ColorToRgb(0));
}

void TSpectrum::RenderFrame(QImage& target, const FftBlock& block, int32_t offsetX, int32_t offsetY) {
  const Canvas frame(FrameBitmap);
  if (EraseBeforeDraw) {
    frame.Fill(0, 0, frame.width - 1, frame.height - 1, ColorToRgb(ClearColor));
    if (PaintBackdrop) Copy(BackdropBitmap, FrameBitmap);
  }
  UpdateLevels(block);
  if (DrawStyle == 0) DrawLines(*this, frame, offsetX, offsetY);
  if (DrawStyle == 1) DrawBlocks(*this, frame, offsetX, offsetY);
  Copy(FrameBitmap, target);
}

namespace {

// `level` after `frames` frames of the level `silence` (<= 0) with `decay`,
// each frame as UpdateLevels does it: falling while above the level,
// floored at 0.
int32_t AfterSilence(int32_t level, int32_t silence, int32_t decay, int64_t frames) {
  if (!(silence < level)) return std::max(silence, 0);  // both 0: it stays
  // Past 2^32 frames any decay but 0 has run the whole range.
  const int64_t n = std::min<int64_t>(frames, int64_t{1} << 32);
  const int64_t fallen = static_cast<int64_t>(level) - n * decay;
  return static_cast<int32_t>(std::clamp<int64_t>(fallen, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void TSpectrum::AdvanceSilentFrames(int64_t frames) {
  if (frames <= 0) return;
  const int32_t silence = LevelOf(0.0f, LevelLimit);
  for (int i = 0; i < kColumns; ++i) {
    auto& peak = PeakLevels[static_cast<std::size_t>(i)];
    auto& bar = BarLevels[static_cast<std::size_t>(i)];
    peak = AfterSilence(peak, silence, PeakDecay, frames);
    bar = AfterSilence(bar, silence, BarDecay, frames);
  }
}

void TSpectrum::UpdateLevels(const FftBlock& block) {
  for (int i = 0; i < kColumns; ++i) {
    // A BinStep outside 0..3 would reach past the filled values (or before
    // the block): such columns read silence.
    const int64_t bin = kFirstBin + static_cast<int64_t>(i) * BinStep;
    const float v = bin >= 0 && bin < kFilledBins ? block[static_cast<std::size_t>(bin)] : 0.0f;
    const int32_t level = LevelOf(v, LevelLimit);
    auto& peak = PeakLevels[static_cast<std::size_t>(i)];
    auto& bar = BarLevels[static_cast<std::size_t>(i)];
    peak = level < peak ? Fall(peak, PeakDecay) : level;
    bar = level < bar ? Fall(bar, BarDecay) : level;
    peak = std::max(peak, 0);
    bar = std::max(bar, 0);
  }
}

