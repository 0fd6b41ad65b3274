/*
 * Makes tone files with ffmpeg and measures interleaved stereo samples. ToneSource builds the
 * source text that MakeAudio can hand to ffmpeg, whose output lands in the folder TempDir owns.
 * Analyse and LoudestRun share no state and work purely on the samples passed in.
 */
#include "engine_support.h"

#include "test_platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace enginetest {

namespace {
struct Dir {
  std::string path;
  Dir() {
    path = MakeTempFolder("engine_tests_");
  }
  ~Dir() {
    // With an error code, a failed removal doesn't throw a filesystem error out of the destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::string& TempDir() {
  // Created on the first call and destroyed at normal program exit, which removes the folder.
  static Dir dir;
  return dir.path;
}

std::string MakeAudio(const std::string& name, const std::string& source, const std::string& outputArgs) {
  const std::string path = TempDir() + "/" + name;
  return RunFfmpeg(path, source, outputArgs) ? path : "";
}

std::string ToneSource(int hz, double amplitude, double seconds) {
  std::ostringstream s;
  s << "aevalsrc=" << amplitude << "*sin(2*PI*" << hz << "*t):s=44100:d=" << seconds << ":c=stereo";
  return s.str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ToneStats Analyse(const std::vector<float>& stereo, int rate, std::size_t skipFrames) {
  ToneStats stats;
  const std::size_t frames = stereo.size() / 2;
  // At least three frames must remain: with skipFrames 100, 202 frames give zeroed stats and 203
  // are measured.
  if (frames <= 2 * skipFrames + 2) return stats;
  const std::size_t first = skipFrames, last = frames - skipFrames;
  double sum = 0;
  std::size_t crossings = 0;
  // Seeded from the first measured frame, so the loop's first pass can't count a crossing.
  float prev = 0.5f * (stereo[2 * first] + stereo[2 * first + 1]);
  for (std::size_t i = first; i < last; ++i) {
    const float m = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    sum += static_cast<double>(m) * static_cast<double>(m);
    if ((prev < 0) != (m < 0)) ++crossings;
    prev = m;
  }
  stats.frames = last - first;
  stats.rms = std::sqrt(sum / static_cast<double>(stats.frames));
  // A sine changes sign twice per cycle: 880 crossings over 44100 frames at 44100 Hz give 440.
  stats.hz = static_cast<double>(crossings) / 2.0 / (static_cast<double>(stats.frames) / rate);
  return stats;
}

std::pair<std::size_t, std::size_t> LoudestRun(const std::vector<float>& stereo, float threshold) {
  // A frame is loud when any sample within the next 64 frames exceeds the
  // threshold, so a sine's zero crossings do not split a run.
  const std::size_t frames = stereo.size() / 2;
  std::vector<bool> loud(frames, false);
  std::size_t lastLoud = SIZE_MAX;
  // Going backwards keeps lastLoud at the nearest loud frame at or after i. If only frame 100 is
  // loud, frames 37 to 100 are marked, so a run can start up to 63 frames early.
  for (std::size_t i = frames; i-- > 0;) {
    if (std::fabs(stereo[2 * i]) > threshold || std::fabs(stereo[2 * i + 1]) > threshold) lastLoud = i;
    loud[i] = lastLoud != SIZE_MAX && lastLoud - i < 64;
  }
  std::pair<std::size_t, std::size_t> best{0, 0};
  for (std::size_t i = 0; i < frames;) {
    if (!loud[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < frames && loud[j]) ++j;
    // Strictly longer, so the earliest of equal runs wins; silence leaves {0, 0}.
    if (j - i > best.second - best.first) best = {i, j};
    i = j;
  }
  return best;
}

}  // namespace enginetest
