#include "source.h"

namespace engine {

void CancelToken::Cancel() {
  {
    // Set under the mutex so that a waiter between its check and its wait
    // cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool CancelToken::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms <= 0) return cancelled_.load(std::memory_order_acquire);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return cancelled_.load(std::memory_order_acquire); });
}

}  // namespace engine
