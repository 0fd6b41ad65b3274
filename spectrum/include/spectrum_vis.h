// The spectrum analyser: turns one block of FFT magnitudes into one picture
// of 129 columns, each a bar that jumps up to the current level and falls
// back quickly, and a peak mark that falls back slowly. Each picture is
// drawn into an image of the analyser's own and then copied whole onto the
// target, so a viewer never sees half a picture.
//
// The analyser knows nothing of the engine, the window or the playback
// state; it draws nothing on screen and needs only Qt's image class. After
// construction it allocates nothing: RenderFrame writes pixels directly.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>

// A color as 0x00BBGGRR: red in the lowest byte, blue in the third.
using TColor = uint32_t;

// The pixel value of `color` in the analyser's images (opaque). Every color
// of the analyser goes through here.
QRgb ColorToRgb(TColor color);

// One frame's input: 512 FFT magnitudes, lowest frequency first, and a 513th
// value that is never read.
using FftBlock = std::array<float, 513>;

class TSpectrum {
 public:
  static constexpr int kColumns = 129;
  // The first bin a column reads; the lowest five are never shown.
  static constexpr int kFirstBin = 5;
  // How many values of a block the engine fills.
  static constexpr int kFilledBins = 512;

  // Both images get this size (a negative side counts as 0) and are filled
  // with black; all levels start at 0.
  TSpectrum(int32_t width, int32_t height);

  // Settings: plain fields the owner writes after construction.
  QImage FrameBitmap;     // the picture is drawn here (32-bit RGB)
  QImage BackdropBitmap;  // laid under each frame when PaintBackdrop is set
  TColor ClearColor = 0x00000000;
  int32_t LevelLimit = 100;         // highest level, in pixels
  TColor BarColor = 0x00FFFFFF;     // bars; in line style also the peak marks
  TColor PeakMarkColor = 0x0000FFFF;  // peak marks in block style
  uint32_t DrawStyle = 0;           // 0 lines, 1 blocks, other: no columns
  int32_t BinStep = 1;              // bins between neighbouring columns
  bool EraseBeforeDraw = true;
  bool PaintBackdrop = false;       // only together with EraseBeforeDraw
  int32_t PeakDecay = 1;            // pixels a peak mark falls per frame
  int32_t BarDecay = 3;             // pixels a bar falls per frame
  int32_t BlockWidth = 5;           // column width in block style
  bool MarkPeaks = true;
  std::array<int32_t, kColumns> PeakLevels{};
  std::array<int32_t, kColumns> BarLevels{};

  // Updates the levels from `block`, draws the frame with the columns moved
  // right by offsetX and the baseline moved down by offsetY, and copies the
  // whole frame to `target` at (0, 0), clipped to the target. A target in
  // FrameBitmap's format takes a plain copy; any other format is converted
  // on the way (slower).
  void RenderFrame(QImage& target, const FftBlock& block, int32_t offsetX, int32_t offsetY);

  // The levels as `frames` frames of silence would leave them, at once and
  // drawing nothing: a feed that paused (the window was in the tray) catches
  // up with what it missed, so its next frame is the one it would have
  // shown had it never stopped.
  void AdvanceSilentFrames(int64_t frames);

 private:
  void UpdateLevels(const FftBlock& block);
};
