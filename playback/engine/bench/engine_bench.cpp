// Speed of the spectrum path the 20 ms render timer takes on the UI thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "fft.h"
#include "icy.h"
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

// Removing in-band metadata from a 128 kbit/s stream (metaint 16000, a
// title block each time), fed in network-sized reads.
void BM_IcyStrip(benchmark::State& state) {
  const std::size_t metaint = 16000;
  const std::string title = "StreamTitle='Some Artist - Some Song';";
  const std::size_t blockLen = (title.size() + 15) / 16;
  std::vector<uint8_t> stream;
  for (int block = 0; block < 64; ++block) {
    stream.insert(stream.end(), metaint, static_cast<uint8_t>(block));
    stream.push_back(static_cast<uint8_t>(blockLen));
    std::string text = title;
    text.resize(blockLen * 16, '\0');
    stream.insert(stream.end(), text.begin(), text.end());
  }
  const auto chunk = static_cast<std::size_t>(state.range(0));
  // The audio goes somewhere, as it does into the ring: the stripper itself
  // only hands out spans, so without the copy the figure would be bookkeeping.
  std::vector<uint8_t> out(stream.size());
  std::size_t audio = 0;
  for (auto _ : state) {
    engine::IcyStripper stripper(metaint);
    audio = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
      stripper.Feed(
          stream.data() + pos, std::min(chunk, stream.size() - pos),
          [&](const uint8_t* data, std::size_t n) {
            std::memcpy(out.data() + audio, data, n);
            audio += n;
          },
          [](const std::string&) {});
    }
    benchmark::DoNotOptimize(out.data());
  }
  benchmark::DoNotOptimize(audio);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_IcyStrip)->Arg(1)->Arg(1448)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
