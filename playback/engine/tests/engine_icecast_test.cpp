// The engine against a real Icecast 2 server fed live by ffmpeg: one
// server for the whole suite, one mount per codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <string>
#include <thread>

#include "audio_engine.h"
#include "icecast_server.h"

namespace {

using namespace std::chrono_literals;
using icecastfixture::Codec;

// 990 Hz sits on FFT bin 23 (23 * 44100 / 1024 = 990.5 Hz).
constexpr int kToneHz = 990;
constexpr std::size_t kToneBin = 23;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class EngineIcecast : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new icecastfixture::IcecastServer;
    std::string error;
    if (!server_->Start(&error)) {
      startError_ = error;
      return;
    }
    for (const auto& [mount, codec] : kMounts) {
      if (!server_->AddMount(mount, codec, kToneHz, "Tone FM", &error)) startError_ += error + "\n";
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(startError_.empty()) << startError_;
    ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    // A one-second buffer fills from Icecast's burst at once.
    BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 1000);
  }
  void TearDown() override {
    BASS_Free();
    BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 5000);
  }

  // Opens like the player's worker: waits for the buffer to pass 75 %.
  static uint32_t OpenAndBuffer(const std::string& mount) {
    EXPECT_TRUE(server_->WaitMountLive(mount, 15000)) << mount;
    const uint32_t h = BASS_StreamCreateURL(server_->Url(mount).c_str(), 0, ENGINE_STREAM_STATUS, nullptr, nullptr);
    EXPECT_NE(h, 0u) << mount << " error " << BASS_ErrorGetCode();
    if (h == 0) return 0;
    EXPECT_TRUE(WaitFor([&] {
      const uint64_t length = BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_END);
      const uint64_t fill =
          BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD) - BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT);
      return length > 0 && fill * 100 / length > 75;
    })) << mount;
    return h;
  }

  // The strongest FFT bin once the tone is audible.
  static std::size_t PeakBin(uint32_t h, float* level) {
    float fft[513];
    std::size_t peak = 0;
    WaitFor([&] {
      if (BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024) != 2048) return false;
      peak = static_cast<std::size_t>(std::max_element(fft, fft + 512) - fft);
      return fft[peak] > 0.05f;
    });
    // Once the tone is audible, a full window of it.
    std::this_thread::sleep_for(100ms);
    BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024);
    peak = static_cast<std::size_t>(std::max_element(fft, fft + 512) - fft);
    *level = fft[peak];
    return peak;
  }

  static inline const std::pair<const char*, Codec> kMounts[] = {
      {"mp3", Codec::Mp3}, {"aac", Codec::Aac}, {"vorbis", Codec::Vorbis}, {"opus", Codec::Opus}, {"flac", Codec::Flac},
  };
  static icecastfixture::IcecastServer* server_;
  static std::string startError_;
};

icecastfixture::IcecastServer* EngineIcecast::server_ = nullptr;
std::string EngineIcecast::startError_;

TEST_F(EngineIcecast, EveryCodecPlaysTheTone) {
  for (const auto& [mount, codec] : kMounts) {
    SCOPED_TRACE(mount);
    const uint32_t h = OpenAndBuffer(mount);
    if (h == 0) continue;
    const char* headers = BASS_ChannelGetTags(h, ENGINE_TAG_HTTP);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(h, ENGINE_TAG_ICY), nullptr);
    ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
    float level = 0;
    EXPECT_EQ(PeakBin(h, &level), kToneBin);
    // The feeder's sine has amplitude 1/8, and its mono-to-stereo step
    // lowers that by 3 dB.
    EXPECT_NEAR(level, 0.125 / std::sqrt(2.0), 0.015);
    EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_PLAYING);
    EXPECT_NE(BASS_StreamFree(h), 0);
  }
}

struct TitleLog {
  std::atomic<int> calls{0};
  static void Proc(uint32_t, uint32_t, uint32_t, void* user) { ++static_cast<TitleLog*>(user)->calls; }
};

// A title change on MP3 arrives as in-band ICY metadata: the sync fires,
// the text follows and the sound goes on. (On Vorbis, Icecast starts a new
// chained stream, which reaches a listener only after the 64 KiB burst
// backlog, about 20 s of this feeder's low-rate Vorbis; the chain change
// is covered on loopback with the page layout Icecast sends.)
TEST_F(EngineIcecast, Mp3TitleChangeReachesTheSyncAndPlaybackGoesOn) {
  const uint32_t h = OpenAndBuffer("mp3");
  ASSERT_NE(h, 0u);
  TitleLog log;
  ASSERT_NE(BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, &TitleLog::Proc, &log), 0u);
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  ASSERT_TRUE(server_->SetTitle("mp3", "Artist - Song"));
  std::string last;
  EXPECT_TRUE(WaitFor([&] {
    const char* meta = BASS_ChannelGetTags(h, ENGINE_TAG_META);
    last = meta ? meta : "(none)";
    return last.find("StreamTitle='Artist - Song';") == 0;
  })) << last;
  EXPECT_GE(log.calls.load(), 1);
  float level = 0;
  EXPECT_EQ(PeakBin(h, &level), kToneBin);
  EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_PLAYING);
  BASS_StreamFree(h);
}

}  // namespace
