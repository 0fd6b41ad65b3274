#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "source.h"

namespace engine {
namespace {

// Generous bound: only a hang fails.
constexpr auto kHang = std::chrono::seconds(10);

std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131u + i / 251u) & 0xFF);
  return v;
}

TEST(ByteRing, ProducerConsumerKeepsEveryByteInOrderAcrossWrapAround) {
  ByteRing ring(97);  // odd size so chunks straddle the end often
  CancelToken cancel;
  const auto input = Pattern(200000);
  std::thread producer([&] {
    std::size_t pos = 0, step = 1;
    while (pos < input.size()) {
      std::size_t n = std::min(step, input.size() - pos);
      ASSERT_TRUE(ring.Write(input.data() + pos, n, cancel));
      pos += n;
      step = step % 300 + 7;  // larger than the ring too
    }
    ring.Close();
  });
  std::vector<uint8_t> output;
  uint8_t buf[61];
  std::size_t ask = 1;
  for (;;) {
    long got = ring.Read(buf, ask, 1000);
    if (got < 0) break;
    output.insert(output.end(), buf, buf + got);
    ask = ask % sizeof buf + 1;
  }
  producer.join();
  EXPECT_EQ(output, input);
  EXPECT_EQ(ring.TotalWritten(), input.size());
  EXPECT_EQ(ring.TotalRead(), input.size());
  EXPECT_EQ(ring.Available(), 0u);
}

TEST(ByteRing, ReadTimesOutEmptyThenDrainsAfterClose) {
  ByteRing ring(16);
  CancelToken cancel;
  uint8_t buf[16];
  EXPECT_EQ(ring.Read(buf, sizeof buf, 0), 0);
  EXPECT_EQ(ring.Read(buf, sizeof buf, 30), 0);
  const uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_TRUE(ring.Write(abc, 3, cancel));
  ring.Close();
  EXPECT_TRUE(ring.Closed());
  EXPECT_FALSE(ring.Write(abc, 1, cancel));
  EXPECT_EQ(ring.Read(buf, 2, 0), 2);
  EXPECT_EQ(ring.Read(buf, 8, 0), 1);
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(ring.Read(buf, 8, 1000), -1);
  EXPECT_EQ(ring.TotalWritten(), 3u);
}

// The headroom is closed until asked for; then writes go on past the
// capacity, which still names the buffer's size, and wrap around in order.
TEST(ByteRing, HeadroomTakesMoreOnlyOnceOpened) {
  ByteRing ring(8, 5);
  CancelToken cancel;
  cancel.SetWake([&ring] { ring.Wake(); });
  const auto data = Pattern(40);
  auto writer = std::async(std::launch::async, [&] { return ring.Write(data.data(), 13, cancel); });
  for (int i = 0; i < 1000 && ring.Available() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(ring.Available(), 8u);
  ring.OpenHeadroom();
  const bool done = writer.wait_for(kHang) == std::future_status::ready;
  if (!done) ring.Close();  // so that a failure does not hang
  ASSERT_TRUE(done);
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(ring.Available(), 13u);
  EXPECT_EQ(ring.Capacity(), 8u);
  // Across the end of the storage: 13 bytes held, read 6, write 6 more.
  uint8_t buf[16];
  ASSERT_EQ(ring.Read(buf, 6, 0), 6);
  ASSERT_TRUE(ring.Write(data.data() + 13, 6, cancel));
  std::vector<uint8_t> out(buf, buf + 6);
  ASSERT_EQ(ring.Read(buf, sizeof buf, 0), 13);
  out.insert(out.end(), buf, buf + 13);
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 19));
  cancel.SetWake(nullptr);
}

// A writer blocked on a full ring, and a reader given a minute's time-out on
// an empty one, come back at once on cancel (through the token's wake
// hook, as the engine wires it) and on close.
TEST(ByteRing, BlockedWriteAndReadReturnOnCancelOrClose) {
  for (bool useCancel : {true, false}) {
    SCOPED_TRACE(useCancel ? "cancel" : "close");
    ByteRing ring(8);
    CancelToken cancel;
    cancel.SetWake([&ring] { ring.Wake(); });
    const auto data = Pattern(20);
    auto writer = std::async(std::launch::async, [&] { return ring.Write(data.data(), data.size(), cancel); });
    // Wait until the writer has filled the ring and is blocked.
    for (int i = 0; i < 1000 && ring.Available() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(ring.Available(), 8u);
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    if (useCancel) cancel.Cancel(); else ring.Close();
    ASSERT_EQ(writer.wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(writer.get());
    EXPECT_EQ(ring.TotalWritten(), 8u);
    cancel.SetWake(nullptr);
  }
  for (bool useCancel : {true, false}) {
    SCOPED_TRACE(useCancel ? "read, cancel" : "read, close");
    ByteRing ring(8);
    CancelToken cancel;
    cancel.SetWake([&ring] { ring.Wake(); });
    uint8_t buf[8];
    auto reader = std::async(std::launch::async, [&] { return ring.Read(buf, sizeof buf, 60000, &cancel); });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    if (useCancel) cancel.Cancel(); else ring.Close();
    ASSERT_EQ(reader.wait_for(kHang), std::future_status::ready);  // long before its own 60 s
    EXPECT_EQ(reader.get(), useCancel ? 0 : -1);
    cancel.SetWake(nullptr);
  }
}

}  // namespace
}  // namespace engine
