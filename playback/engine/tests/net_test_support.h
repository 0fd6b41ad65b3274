// Helpers shared by the HttpSource tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio_engine.h"
#include "source.h"
#include "test_station.h"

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

// A stream that breaks off (server close, reset, or stall with the socket
// open) ends the download with the ring closed and the bytes in order.
// `config` gives the configuration for a path routed on `station`.
inline void ExpectBreakOffsEndWithTheRingClosed(teststation::TestStation& station,
                                                const std::function<SourceConfig(const std::string&)>& config) {
  const std::string audio = Bytes(8192, 9);
  struct Case {
    const char* name;
    int64_t closeAfter, resetAfter, stallAfter;
  } cases[] = {{"close", 20000, -1, -1}, {"reset", -1, 20000, -1}, {"stall", -1, -1, 20000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    teststation::StationScript s;
    s.headers = {"content-type:audio/mpeg"};
    s.body = audio;
    s.closeAfter = k.closeAfter;
    s.resetAfter = k.resetAfter;
    s.stallAfter = k.stallAfter;
    const std::string path = std::string("/break-") + k.name;
    station.Route(path, s);
    SourceConfig c = config(path);
    c.stallTimeoutMs = 300;
    Opened o = Open(c);
    ASSERT_TRUE(o.source) << o.error;
    std::string got = Drain(o.source->Ring());
    EXPECT_TRUE(o.source->Ended());
    EXPECT_TRUE(o.source->Ring().Closed());
    // A reset may drop bytes still in flight; whatever came is in order.
    if (k.resetAfter < 0) {
      EXPECT_EQ(got.size(), 20000u);
    }
    EXPECT_LE(got.size(), 20000u);
    std::string expected = audio + audio + audio;
    EXPECT_EQ(got, expected.substr(0, got.size()));
  }
}

}  // namespace engine::nettest
