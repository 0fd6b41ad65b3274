// Helpers for the engine tests: tones made with the ffmpeg command line,
// and a look at decoded or played samples.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace enginetest {

// A fresh temporary folder for this test binary (removed at exit).
const std::string& TempDir();

// Runs ffmpeg to make `name` in TempDir() from a lavfi source and output
// arguments; returns the file's path, or "" (the test then fails).
std::string MakeAudio(const std::string& name, const std::string& source, const std::string& outputArgs);
// A sine of `hz` at amplitude `amplitude`, `seconds` long, stereo 44.1 kHz.
std::string ToneSource(int hz, double amplitude, double seconds);

std::string ReadFile(const std::string& path);

struct ToneStats {
  double hz = 0;   // from zero crossings
  double rms = 0;
  std::size_t frames = 0;
};
// Stats of interleaved stereo float samples (mono mix), skipping `skipFrames`
// at both ends (codec start-up and tail).
ToneStats Analyse(const std::vector<float>& stereo, int rate, std::size_t skipFrames);

// The longest run of non-silent frames in interleaved stereo samples:
// [first, last) frame indices.
std::pair<std::size_t, std::size_t> LoudestRun(const std::vector<float>& stereo, float threshold);

}  // namespace enginetest
