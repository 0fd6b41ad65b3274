#pragma once

#include <string>

namespace testsupport {

// A 440 Hz tone of the given length as 128 kbit/s MP3 bytes, made by the
// ffmpeg command line; empty when ffmpeg could not make it.
std::string Mp3Tone(int seconds);

}  // namespace testsupport
