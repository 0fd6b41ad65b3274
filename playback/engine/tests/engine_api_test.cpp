// The C interface without a stream: version, device, options and the
// quiet failures of bad handles.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "audio_engine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(EngineApi, VersionCarriesTheInterfaceVersion) { EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u); }

TEST(EngineApi, InitOnceFreeAndInitAgain) {
  EXPECT_EQ(BASS_Init(0, 44100, 0, nullptr, nullptr), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_PARAM);
  EXPECT_EQ(BASS_Free(), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_INIT);

  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_OK);
  EXPECT_EQ(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_ALREADY);
  EXPECT_NE(BASS_Free(), 0);
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  EXPECT_NE(BASS_Free(), 0);
}

TEST(EngineApi, OpenBeforeInitFails) {
  EXPECT_EQ(BASS_StreamCreateURL("http://127.0.0.1:1/", 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_INIT);
}

// A failed open leaves a text on its thread, longer than a string keeps in
// place. Threads that end after one (the window's opening workers) must
// each free their own text, once, and nothing else: a stray free may break
// the heap only much later, so on Windows scripts/test-windows.sh runs this
// again with Wine's heap checks, which name every one.
TEST(EngineApi, ThreadsEndingAfterAFailedOpen) {
  for (int round = 0; round < 40; ++round) {
    std::string seen;
    std::thread([&seen] {
      BASS_SetThreadOpenTag(7);
      EXPECT_EQ(BASS_StreamCreateURL("http://127.0.0.1:1/", 1, 0, nullptr, nullptr), 0u);
      EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_PARAM);
      seen = BASS_ErrorGetText();
    }).join();
    ASSERT_GT(seen.size(), 16u);
#ifdef _WIN32
    ASSERT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << "after thread " << round;
#endif
  }
}

TEST(EngineApi, OptionsKeepAcceptedValuesAndRefuseOthers) {
  const struct {
    uint32_t option, good, bad, initial;
  } cases[] = {
      {ENGINE_CONFIG_STREAM_VOLUME, 5000, 10001, 10000}, {ENGINE_CONFIG_NET_TIMEOUT, 2500, 99, 10000},
      {ENGINE_CONFIG_NET_BUFFER, 3000, 0, 5000},         {ENGINE_CONFIG_NET_PREBUF, 0, 101, 75},
      {ENGINE_CONFIG_NET_PLAYLIST, 1, 2, 0},             {ENGINE_CONFIG_NET_STALL, 1000, 600001, 15000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BASS_GetConfig(c.option), c.initial) << c.option;
    EXPECT_NE(BASS_SetConfig(c.option, c.good), 0) << c.option;
    EXPECT_EQ(BASS_SetConfig(c.option, c.bad), 0) << c.option;
    EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_PARAM) << c.option;
    EXPECT_EQ(BASS_GetConfig(c.option), c.good) << c.option;
    EXPECT_NE(BASS_SetConfig(c.option, c.initial), 0) << c.option;
  }
  // Any bandwidth is a limit (0: none); there is no bad value.
  EXPECT_EQ(BASS_GetConfig(ENGINE_CONFIG_HLS_BANDWIDTH), 0u);
  EXPECT_NE(BASS_SetConfig(ENGINE_CONFIG_HLS_BANDWIDTH, 96000), 0);
  EXPECT_EQ(BASS_GetConfig(ENGINE_CONFIG_HLS_BANDWIDTH), 96000u);
  EXPECT_NE(BASS_SetConfig(ENGINE_CONFIG_HLS_BANDWIDTH, 0), 0);
  EXPECT_EQ(BASS_GetConfig(0x4242), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_SetConfig(0x4242, 1), 0);
  EXPECT_NE(BASS_SetConfigPtr(ENGINE_CONFIG_NET_PROXY, ""), 0);
  EXPECT_NE(BASS_SetConfigPtr(ENGINE_CONFIG_NET_PROXY, nullptr), 0);
  EXPECT_EQ(BASS_SetConfigPtr(ENGINE_CONFIG_NET_TIMEOUT, ""), 0);
}

// Every stream call with 0 or a handle never issued fails quietly.
TEST(EngineApi, BadHandlesFailQuietly) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  float fft[513];
  for (uint32_t h : {0u, 1u, 0xDEADBEEFu}) {
    EXPECT_EQ(BASS_StreamFree(h), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_HANDLE);
    for (uint32_t mode : {0u, 1u, 2u}) {
      EXPECT_EQ(BASS_StreamGetFilePosition(h, mode), 0xFFFFFFFFu);
      EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_HANDLE);
    }
    for (uint32_t kind : {3u, 4u, 5u}) EXPECT_EQ(BASS_ChannelGetTags(h, kind), nullptr);
    EXPECT_EQ(BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, [](uint32_t, uint32_t, uint32_t, void*) {}, nullptr), 0u);
    EXPECT_EQ(BASS_ChannelPlay(h, 0), 0);
    EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024), 0xFFFFFFFFu);
    EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_HANDLE);
  }
  EXPECT_NE(BASS_Free(), 0);
}

}  // namespace
