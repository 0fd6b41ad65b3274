// What the engine's tests need from the system, with a POSIX side
// (test_platform_posix.cpp) and a Windows side (test_platform_windows.cpp,
// under Wine, where ffmpeg runs on the Linux side through wine-test-host).
#pragma once

#include <cstdint>
#include <string>

namespace enginetest {

// For this process and what it loads (SDL, curl read them).
void SetEnv(const char* name, const char* value);
void UnsetEnv(const char* name);
// A fresh folder in the system's temporary folder, named prefix + a
// unique tail; "" on failure.
std::string MakeTempFolder(const std::string& prefix);
int ProcessId();
// A port on loopback with nothing listening.
uint16_t DeadPort();
// Runs ffmpeg: a lavfi `source`, the output arguments, to `path`.
bool RunFfmpeg(const std::string& path, const std::string& source, const std::string& outputArgs);

}  // namespace enginetest
