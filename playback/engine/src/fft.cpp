#include "fft.h"

#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace engine {

Fft1024::Fft1024() {
  double sum = 0;
  for (std::size_t i = 0; i < kSize; ++i) {
    // Periodic Hann: its sum is exactly kSize / 2.
    const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kSize)));
    window_[i] = static_cast<float>(w);
    sum += w;
  }
  // A sine of amplitude A gives |X[k]| = A * sum(w) / 2 at its bin; fold the
  // amplitude scale into the window so the transform output is final.
  const double scale = 2.0 / sum;
  for (auto& w : window_) w = static_cast<float>(static_cast<double>(w) * scale);

  in_ = static_cast<float*>(av_malloc(kSize * sizeof(float)));
  out_ = static_cast<float*>(av_malloc((kBins + 1) * 2 * sizeof(float)));
  const float one = 1.0f;
  av_tx_fn fn = nullptr;
  if (in_ && out_ && av_tx_init(&ctx_, &fn, AV_TX_FLOAT_RDFT, 0, static_cast<int>(kSize), &one, 0) == 0) {
    fn_ = fn;
  } else {
    av_tx_uninit(&ctx_);
  }
}

Fft1024::~Fft1024() {
  av_tx_uninit(&ctx_);
  av_free(in_);
  av_free(out_);
}

void Fft1024::Magnitudes(const float* samples, float* out) {
  if (!ctx_) {
    for (std::size_t k = 0; k < kBins; ++k) out[k] = 0.0f;
    return;
  }
  for (std::size_t i = 0; i < kSize; ++i) in_[i] = samples[i] * window_[i];
  fn_(ctx_, out_, in_, sizeof(float));
  for (std::size_t k = 0; k < kBins; ++k) {
    const float re = out_[2 * k];
    const float im = out_[2 * k + 1];
    out[k] = std::sqrt(re * re + im * im);
  }
}

}  // namespace engine
