#include "platform.h"

#include <pthread.h>

namespace engine {

// libstdc++ waits on a 32-bit atomic with the futex directly.
void WaitWhile(const std::atomic<uint32_t>& word, uint32_t seen) { word.wait(seen, std::memory_order_acquire); }

void WakeAll(std::atomic<uint32_t>& word) { word.notify_all(); }

long SystemTrustOptions() { return 0; }

void NameThisThread([[maybe_unused]] const char* name) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace engine
