// Speed of the spectrum path the 20 ms render timer takes on the UI thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fft.h"
#include "output.h"

namespace {

void BM_Fft1024Magnitudes(benchmark::State& state) {
  engine::Fft1024 fft;
  std::vector<float> samples(engine::Fft1024::kSize);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 37.0 * static_cast<double>(i) / 1024.0));
  }
  float out[engine::Fft1024::kBins];
  for (auto _ : state) {
    fft.Magnitudes(samples.data(), out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Fft1024Magnitudes);

// Snapshot of the played samples plus the transform: one BASS_ChannelGetData.
void BM_SpectrumFromHistory(benchmark::State& state) {
  engine::PlayedHistory history;
  std::vector<float> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
  history.Push(block.data(), block.size());
  engine::Fft1024 fft;
  float samples[engine::PlayedHistory::kSize];
  float out[engine::Fft1024::kBins];
  for (auto _ : state) {
    history.Snapshot(samples);
    fft.Magnitudes(samples, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SpectrumFromHistory);

}  // namespace

BENCHMARK_MAIN();
