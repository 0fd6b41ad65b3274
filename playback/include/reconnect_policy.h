// When a station that dropped is tried again: after 1, 2, 4, 8 and 16 s,
// then every 30 s, so a station that is gone for good costs two attempts a
// minute. The schedule can be given, so tests need not wait for it.
#pragma once

#include <utility>
#include <vector>

class ReconnectPolicy {
 public:
  static std::vector<int> DefaultDelaysMs() { return {1000, 2000, 4000, 8000, 16000, 30000}; }

  explicit ReconnectPolicy(std::vector<int> delaysMs = DefaultDelaysMs()) : delays_(std::move(delaysMs)) {
    if (delays_.empty()) delays_.push_back(30000);
  }

  // The wait before the next attempt; the last delay repeats.
  int NextDelayMs() {
    const int delay = delays_[attempts_ < delays_.size() ? attempts_ : delays_.size() - 1];
    ++attempts_;
    return delay;
  }
  // After the station has played steadily again, or the user stopped.
  void Reset() { attempts_ = 0; }
  unsigned Attempts() const { return attempts_; }

 private:
  std::vector<int> delays_;
  unsigned attempts_ = 0;
};
