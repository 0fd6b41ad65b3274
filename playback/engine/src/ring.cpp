/*
 * Moves bytes from a writer that blocks while the ring is full to a reader that waits a limited
 * time while it is empty. One mutex guards the positions, the totals and the closed flag, and two
 * condition variables tell each end that the other has moved. Closing or waking notifies both, and
 * each end then checks its state again.
 */
#include <algorithm>
#include <chrono>
#include <cstring>

#include "source.h"

namespace engine {

namespace {

// Sleeps until notified, or until `cancel`'s deadline when it has one.
void WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const CancelToken& cancel) {
  const auto deadline = cancel.Deadline();
  // A deadline of max() stands for none, so this wait has no time limit.
  if (deadline == CancelToken::Clock::time_point::max()) {
    cv.wait(lock);
  } else {
    cv.wait_until(lock, deadline);
  }
}

}  // namespace

// At least one byte, so the modulo by storage_ never divides by zero. The headroom is allocated
// here already; opening it later only raises limit_ and moves no data.
ByteRing::ByteRing(std::size_t capacity, std::size_t headroom)
    : capacity_(std::max<std::size_t>(capacity, 1)), storage_(capacity_ + headroom), data_(storage_), limit_(capacity_) {}

void ByteRing::OpenHeadroom() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = storage_;
  }
  notFull_.notify_all();
}

uint64_t ByteRing::TotalWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

uint64_t ByteRing::TotalRead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_;
}

std::size_t ByteRing::Available() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

bool ByteRing::Write(const uint8_t* data, std::size_t n, const CancelToken& cancel) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (n > 0) {
    while (!closed_ && size_ >= limit_) {
      if (cancel.Cancelled()) return false;
      WaitOn(notFull_, lock, cancel);
    }
    // Checked for each chunk, so false may come after part of the data has gone in.
    if (closed_ || cancel.Cancelled()) return false;
    std::size_t tail = (head_ + size_) % storage_;
    // Bounded by the input, the room under the limit and the run up to the storage's end. With
    // storage and limit 10, head 6 and size 2, five bytes go in as two at position 8, then three
    // at 0.
    std::size_t chunk = std::min({n, limit_ - size_, storage_ - tail});
    std::memcpy(data_.data() + tail, data, chunk);
    size_ += chunk;
    written_ += chunk;
    data += chunk;
    n -= chunk;
    notEmpty_.notify_one();
  }
  return true;
}

long ByteRing::Read(uint8_t* data, std::size_t n, int timeoutMs, const CancelToken* cancel) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (size_ == 0 && !closed_ && timeoutMs > 0) {
    notEmpty_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return size_ > 0 || closed_ || (cancel && cancel->Cancelled()); });
  }
  // Bytes left after Close() are handed out first; only an empty, closed ring gives -1.
  if (size_ == 0) return closed_ ? -1 : 0;
  std::size_t done = 0;
  while (done < n && size_ > 0) {
    std::size_t chunk = std::min({n - done, size_, storage_ - head_});
    std::memcpy(data + done, data_.data() + head_, chunk);
    head_ = (head_ + chunk) % storage_;
    size_ -= chunk;
    done += chunk;
  }
  read_ += done;
  notFull_.notify_one();
  return static_cast<long>(done);
}

void ByteRing::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
}

void ByteRing::Wake() {
  // Taken so that a waiter between its check and its wait cannot miss it.
  { std::lock_guard<std::mutex> lock(mutex_); }
  notEmpty_.notify_all();
  notFull_.notify_all();
}

bool ByteRing::Closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace engine
