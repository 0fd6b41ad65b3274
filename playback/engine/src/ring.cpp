#include <algorithm>
#include <chrono>
#include <cstring>

#include "source.h"

namespace engine {

namespace {
// A writer waiting on a full ring re-checks its cancel token this often;
// Close() and reads wake it at once.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
}  // namespace

ByteRing::ByteRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)), data_(capacity_) {}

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
    while (!closed_ && size_ == capacity_) {
      if (cancel.Cancelled()) return false;
      notFull_.wait_for(lock, kCancelPoll);
    }
    if (closed_ || cancel.Cancelled()) return false;
    std::size_t tail = (head_ + size_) % capacity_;
    std::size_t chunk = std::min({n, capacity_ - size_, capacity_ - tail});
    std::memcpy(data_.data() + tail, data, chunk);
    size_ += chunk;
    written_ += chunk;
    data += chunk;
    n -= chunk;
    notEmpty_.notify_one();
  }
  return true;
}

long ByteRing::Read(uint8_t* data, std::size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (size_ == 0 && !closed_ && timeoutMs > 0) {
    notEmpty_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return size_ > 0 || closed_; });
  }
  if (size_ == 0) return closed_ ? -1 : 0;
  std::size_t done = 0;
  while (done < n && size_ > 0) {
    std::size_t chunk = std::min({n - done, size_, capacity_ - head_});
    std::memcpy(data + done, data_.data() + head_, chunk);
    head_ = (head_ + chunk) % capacity_;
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

bool ByteRing::Closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace engine
