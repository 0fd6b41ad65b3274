// Helpers shared by the HttpSource tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "audio_engine.h"
#include "source.h"

namespace engine::nettest {

// Only a hang fails a test: every wait is bounded by this.
inline constexpr auto kHang = std::chrono::seconds(20);

// A body that is not periodic within a block, so a lost or doubled byte shows.
inline std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed + i / 256) & 0xFF);
  return s;
}

struct Opened {
  std::unique_ptr<HttpSource> source;
  int error = -100;
};

inline Opened Open(const SourceConfig& c,
                   std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>()) {
  Opened o;
  o.source = HttpSource::Open(c, std::move(cancel), &o.error);
  EXPECT_EQ(o.source != nullptr, o.error == ENGINE_OK);
  return o;
}

// Reads the ring until it is closed and drained.
inline std::string Drain(ByteRing& ring) {
  std::string out;
  uint8_t buf[4096];
  auto deadline = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < deadline) {
    long n = ring.Read(buf, sizeof buf, 100);
    if (n < 0) return out;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  ADD_FAILURE() << "ring never ended";
  return out;
}

}  // namespace engine::nettest
