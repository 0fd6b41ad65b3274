// Spectrum of the samples just played: Hann window, 1024-point real FFT
// (FFmpeg's av_tx), 512 magnitudes scaled so that a full-scale sine reads
// about 1.0 at its bin.
#pragma once

#include <array>
#include <cstddef>

struct AVTXContext;

namespace engine {

class Fft1024 {
 public:
  static constexpr std::size_t kSize = 1024;
  static constexpr std::size_t kBins = kSize / 2;

  Fft1024();
  ~Fft1024();
  Fft1024(const Fft1024&) = delete;
  Fft1024& operator=(const Fft1024&) = delete;

  bool Ok() const { return ctx_ != nullptr; }
  // samples: kSize values, oldest first. Writes kBins magnitudes.
  void Magnitudes(const float* samples, float* out);

 private:
  AVTXContext* ctx_ = nullptr;
  void (*fn_)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
  float* in_ = nullptr;   // av_malloc'd: av_tx wants aligned buffers
  float* out_ = nullptr;  // kBins + 1 complex values
  std::array<float, kSize> window_{};
};

}  // namespace engine
