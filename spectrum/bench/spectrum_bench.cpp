// RenderFrame as the main window runs it, 50 times a second all day: a
// 76 × 49 frame, BinStep 3, offsets 2 and -1, fed blocks that change every
// frame the way music does. Line style (the window's) and block style.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "spectrum_vis.h"

namespace {

// Music-like blocks: falling with frequency, jittering from frame to frame.
std::vector<FftBlock> Blocks() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(0.2f, 1.0f);
  std::vector<FftBlock> blocks(64);
  for (auto& block : blocks) {
    for (std::size_t bin = 0; bin < 512; ++bin) block[bin] = 0.3f / std::sqrt(1.0f + static_cast<float>(bin)) * jitter(random);
  }
  return blocks;
}

void RenderFrame(benchmark::State& state) {
  TSpectrum spectrum(76, 49);
  spectrum.BinStep = 3;
  spectrum.BarColor = 0x0000FF00;
  spectrum.PeakMarkColor = 0x000000FF;
  spectrum.ClearColor = 0;
  spectrum.DrawStyle = static_cast<uint32_t>(state.range(0));
  spectrum.BlockWidth = state.range(0) == 1 ? 5 : 1;
  spectrum.BarDecay = 6;
  QImage target(76, 49, QImage::Format_RGB32);
  const std::vector<FftBlock> blocks = Blocks();
  std::size_t next = 0;
  for (auto _ : state) {
    spectrum.RenderFrame(target, blocks[next], 2, -1);
    next = (next + 1) % blocks.size();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(state.range(0) == 0 ? "line style" : "block style");
}
BENCHMARK(RenderFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
