// The sound device against a live Icecast station: open only while a
// stream plays, back at every play, and a minute of play without a gap.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_support.h"
#include "icecast_server.h"
#include "test_platform.h"

namespace {

using namespace std::chrono_literals;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class EngineDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new icecastfixture::IcecastServer;
    std::string error;
    if (!server_->Start(&error) || !server_->AddMount("tone", icecastfixture::Codec::Mp3, 440, "Tone FM", &error) ||
        !server_->WaitMountLive("tone", 20000)) {
      startError_ = error.empty() ? "the mount did not go live" : error;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }
  void TearDown() override {
    BASS_Free();
    enginetest::SetEnv("SDL_AUDIODRIVER", "dummy");
  }

  static uint32_t OpenTone() {
    const uint32_t h = BASS_StreamCreateURL(server_->Url("tone").c_str(), 0, ENGINE_STREAM_STATUS, nullptr, nullptr);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    return h;
  }

  static icecastfixture::IcecastServer* server_;
  static std::string startError_;
};

icecastfixture::IcecastServer* EngineDevice::server_ = nullptr;
std::string EngineDevice::startError_;

// SDL's audio subsystem is up exactly while a stream plays (the PulseAudio
// back end keeps a server connection while it is up), a free ends the
// engine threads' sleeps, and a freed stream leaves no thread behind.
TEST_F(EngineDevice, DeviceIsOpenOnlyWhileAStreamPlaysAndComesBackEveryTime) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 1000);  // filled by Icecast's burst at once
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  // A sanitizer's own thread starts with the first thread of the process.
  std::thread([] {}).join();
  const std::size_t threads = ThreadCount();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const uint32_t h = OpenTone();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);  // opened, not played yet
    ASSERT_NE(BASS_ChannelPlay(h, 0), 0) << BASS_ErrorGetCode();
    EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_PLAYING; }));
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // By now both rings are full: the decoder sleeps until the device wants
    // more, the network thread until the decoder does. The free wakes both.
    std::this_thread::sleep_for(300ms);
    auto freed = std::async(std::launch::async, [h] { return BASS_StreamFree(h); });
    ASSERT_EQ(freed.wait_for(10s), std::future_status::ready) << "the free hangs";
    ASSERT_NE(freed.get(), 0);
    // The device closes on a thread of its own (it may wait for the sound
    // server), which ends with it.
    EXPECT_TRUE(WaitFor([] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threads; })) << ThreadCount() << " threads, not " << threads;
  }
  BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 5000);
}

// A minute of the live station as the device plays it: after the first
// sound, no silent stretch (the tone crosses zero, but never rests there).
TEST_F(EngineDevice, AMinuteOfLivePlayHasNoGap) {
  const std::string file = ::testing::TempDir() + "/device_minute_" + std::to_string(enginetest::ProcessId()) + ".raw";
  enginetest::SetEnv("SDL_AUDIODRIVER", "disk");
  enginetest::SetEnv("SDL_DISKAUDIOFILE", file.c_str());
  enginetest::UnsetEnv("SDL_DISKAUDIODELAY");  // the device's own pace: real time
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  const uint32_t h = OpenTone();
  ASSERT_NE(h, 0u);
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  std::this_thread::sleep_for(60s);
  EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_PLAYING);
  ASSERT_NE(BASS_StreamFree(h), 0);
  BASS_Free();

  const std::string raw = enginetest::ReadFile(file);
  std::filesystem::remove(file);
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  const std::size_t frames = samples.size() / 2;
  auto loud = [&](std::size_t frame) {
    return std::fabs(samples[2 * frame]) > 1e-3f || std::fabs(samples[2 * frame + 1]) > 1e-3f;
  };
  std::size_t first = 0;
  while (first < frames && !loud(first)) ++first;
  ASSERT_LT(first, frames) << "nothing was played";
  EXPECT_GT(frames - first, 55u * 44100) << "less than 55 s played";
  // A 440 Hz tone has at most a couple of near-zero samples in a row; 5 ms
  // of them is a gap the listener hears.
  std::size_t quiet = 0, longest = 0, at = 0;
  for (std::size_t f = first; f < frames; ++f) {
    quiet = loud(f) ? 0 : quiet + 1;
    if (quiet > longest) {
      longest = quiet;
      at = f;
    }
  }
  EXPECT_LT(longest, 220u) << "a gap of " << longest << " frames ending at " << (static_cast<double>(at) / 44100.0) << " s";
}

}  // namespace
