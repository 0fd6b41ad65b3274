// The engine's platform edges: a POSIX side (platform_posix.cpp) and a
// Windows side (platform_windows.cpp); the rest of the engine is portable.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

// Sleeps while `word` holds `seen`; may also return early, so the caller
// loops on its own condition. WakeAll wakes every sleeper on `word`.
// Neither takes a lock, and WakeAll never blocks: the device callback
// calls it (Linux: a futex; Windows: WaitOnAddress, where libstdc++'s
// std::atomic::wait would fall back to a mutex and condition variable).
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t seen);
void WakeAll(std::atomic<uint32_t>& word);

// curl's CURLOPT_SSL_OPTIONS for an open without a CA file of its own: 0
// on POSIX, where curl's built-in CA bundle and folder are the system's;
// CURLSSLOPT_NATIVE_CA on Windows, the system's certificate store.
long SystemTrustOptions();

// Names the calling thread, which tells the engine's threads apart in top,
// /proc and a debugger.
void NameThisThread(const char* name);

}  // namespace engine
