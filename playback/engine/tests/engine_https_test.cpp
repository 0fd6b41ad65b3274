// An HTTPS stream through the C interface: the CA bundle option lets the
// engine trust a loopback station's self-signed certificate, and without
// it the same server is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_support.h"
#include "test_station.h"

namespace {

using teststation::StationScript;
using teststation::TestStation;

TEST(EngineHttps, CaFileOptionDecidesWhetherTheServerIsTrusted) {
  const std::string cert = enginetest::TempDir() + "/https-cert.pem";
  const std::string key = enginetest::TempDir() + "/https-key.pem";
  std::string error;
  ASSERT_TRUE(teststation::MakeSelfSignedCert(cert, key, &error)) << error;
  TestStation station;
  ASSERT_TRUE(station.EnableTls(cert, key, &error)) << error;
  ASSERT_NE(station.Start(), 0);

  const std::string mp3 = enginetest::MakeAudio("https.mp3", enginetest::ToneSource(1000, 0.5, 1.0),
                                                "-c:a libmp3lame -b:a 128k -f mp3");
  ASSERT_FALSE(mp3.empty());
  StationScript s;
  s.headers = {"content-type:audio/mpeg", "icy-name:Secure FM", "icy-metaint:4096"};
  s.body = enginetest::ReadFile(mp3);
  s.loopBody = false;
  s.metaint = 4096;
  s.titles = {{0, "StreamTitle='Secure - Song';"}};
  station.Route("/stream", s);
  const std::string url = station.Url("/stream");
  ASSERT_EQ(url.rfind("https://", 0), 0u);

  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  ASSERT_NE(BASS_SetConfigPtr(ENGINE_CONFIG_NET_CAFILE, cert.c_str()), 0);
  const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  const char* tags = BASS_ChannelGetTags(h, ENGINE_TAG_ICY);
  ASSERT_NE(tags, nullptr);
  std::vector<std::string> lines;
  for (const char* p = tags; *p; p += std::strlen(p) + 1) lines.emplace_back(p);
  EXPECT_EQ(lines, s.headers);
  // The whole body comes in over TLS, with the metadata taken out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD) != s.body.size() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD), s.body.size());
  const char* meta = BASS_ChannelGetTags(h, ENGINE_TAG_META);
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta, "StreamTitle='Secure - Song';");
  EXPECT_NE(BASS_StreamFree(h), 0);

  // Back to the system's CA store, which knows nothing of this certificate.
  const std::size_t requests = station.Requests().size();
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    ASSERT_NE(BASS_SetConfigPtr(ENGINE_CONFIG_NET_CAFILE, none), 0);
    EXPECT_EQ(BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_CONNECT);
  }
  EXPECT_EQ(station.Requests().size(), requests);  // refused before any request
  BASS_Free();
}

}  // namespace
