// The engine end to end: streams served on loopback by the test station,
// opened, played and freed through the C interface. Where the sound itself
// matters, SDL's disk driver writes what the device would play.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_support.h"
#include "test_platform.h"
#include "test_station.h"

namespace {

using namespace std::chrono_literals;
using enginetest::Analyse;
using enginetest::LoudestRun;
using enginetest::MakeAudio;
using enginetest::ReadFile;
using enginetest::TempDir;
using enginetest::ToneSource;
using teststation::StationScript;
using teststation::TestStation;

// Generous: only a hang fails a wait.
constexpr auto kHang = 20s;
constexpr double kToneRms = 0.5 / 1.4142135623730951;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(kHang)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class EnginePlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    station_ = new TestStation;
    ASSERT_NE(station_->Start(), 0);
  }
  static void TearDownTestSuite() {
    delete station_;
    station_ = nullptr;
  }
  void TearDown() override {
    BASS_Free();
    BASS_SetConfig(ENGINE_CONFIG_STREAM_VOLUME, 10000);
    BASS_SetConfig(ENGINE_CONFIG_NET_STALL, 15000);
    BASS_SetConfig(ENGINE_CONFIG_NET_TIMEOUT, 10000);
    BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 75);
    BASS_SetConfig(ENGINE_CONFIG_NET_PLAYLIST, 0);
    enginetest::SetEnv("SDL_AUDIODRIVER", "dummy");
  }

  // A 1000 Hz tone file of `seconds`, made once per codec.
  static std::string Tone(const std::string& file, const std::string& args, int hz = 1000, double seconds = 2.0) {
    const std::string path = MakeAudio(file, ToneSource(hz, 0.5, seconds), args);
    EXPECT_FALSE(path.empty()) << file;
    return path.empty() ? "" : ReadFile(path);
  }
  static const std::string& Mp3() {
    static const std::string bytes = Tone("e2e.mp3", "-c:a libmp3lame -b:a 128k -f mp3");
    return bytes;
  }

  // Serves `body` once at a new path and returns its URL.
  static std::string Serve(const std::string& body, const std::string& type, StationScript script = {},
                           bool loop = false) {
    static std::atomic<int> counter{0};
    const std::string path = "/s" + std::to_string(++counter);
    script.headers.insert(script.headers.begin(), "content-type:" + type);
    script.body = body;
    script.loopBody = loop;
    station_->Route(path, script);
    return station_->Url(path);
  }

  // The device writes into a file: stereo float frames, as played. A short
  // I/O delay runs the device faster than real time.
  static std::string InitDisk(const std::string& name) {
    const std::string file = TempDir() + "/" + name + ".raw";
    enginetest::SetEnv("SDL_AUDIODRIVER", "disk");
    enginetest::SetEnv("SDL_DISKAUDIOFILE", file.c_str());
    enginetest::SetEnv("SDL_DISKAUDIODELAY", "20");
    EXPECT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0) << BASS_ErrorGetCode();
    return file;
  }
  static std::vector<float> ReadSamples(const std::string& file) {
    const std::string raw = ReadFile(file);
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
  }

  // Opens, plays to the end of the (finite) stream and frees it.
  static void PlayToEnd(const std::string& url) {
    const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, ENGINE_STREAM_STATUS, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_STOPPED; }));
    EXPECT_NE(BASS_StreamFree(h), 0);
  }

  static TestStation* station_;
};

TestStation* EnginePlayback::station_ = nullptr;

// The played samples of the loudest stretch: the stream's part of the output.
std::vector<float> PlayedTone(const std::vector<float>& samples) {
  const auto [first, last] = LoudestRun(samples, 0.01f);
  return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(2 * first),
                            samples.begin() + static_cast<std::ptrdiff_t>(2 * last));
}

TEST_F(EnginePlayback, EachCodecPlaysTheToneAtItsFrequencyAndLevel) {
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"mp3", Mp3(), "audio/mpeg"},
      {"aac", Tone("e2e.aac", "-c:a aac -b:a 128k -f adts"), "audio/aac"},
      {"vorbis", Tone("e2e.ogg", "-c:a libvorbis -q:a 4 -f ogg"), "application/ogg"},
      {"opus", Tone("e2e.opus", "-ar 48000 -c:a libopus -b:a 96k -f ogg"), "audio/ogg"},
      {"flac", Tone("e2e.flac", "-c:a flac -f flac"), "audio/flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = InitDisk(c.name);
    BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
    PlayToEnd(Serve(c.bytes, c.type));
    BASS_Free();
    const auto tone = PlayedTone(ReadSamples(file));
    // Underruns under a sanitizer may split the tone; a second of it is plenty.
    EXPECT_GT(tone.size() / 2, 44100u);
    const auto stats = Analyse(tone, 44100, 2048);
    EXPECT_NEAR(stats.hz, 1000.0, 10.0);
    EXPECT_NEAR(stats.rms, kToneRms, 0.03);
  }
}

TEST_F(EnginePlayback, VolumeScalesTheOutputLinearly) {
  const std::string url = Serve(Mp3(), "audio/mpeg");
  {
    const std::string file = InitDisk("half");
    BASS_SetConfig(ENGINE_CONFIG_STREAM_VOLUME, 5000);
    PlayToEnd(url);
    BASS_Free();
    const auto stats = Analyse(PlayedTone(ReadSamples(file)), 44100, 2048);
    EXPECT_NEAR(stats.rms, kToneRms / 2, 0.015);
    EXPECT_NEAR(stats.hz, 1000.0, 10.0);
  }
  {
    const std::string file = InitDisk("mute");
    BASS_SetConfig(ENGINE_CONFIG_STREAM_VOLUME, 0);
    PlayToEnd(url);
    BASS_Free();
    const auto samples = ReadSamples(file);
    EXPECT_GT(samples.size(), 44100u);  // the device ran all along
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_EQ(peak, 0.0f);
  }
}

// Played muted: the spectrum shows the stream's sound, whatever the volume.
TEST_F(EnginePlayback, SpectrumPeaksAtTheToneBinAlsoMuted) {
  const std::string tone = Tone("fft.mp3", "-c:a libmp3lame -b:a 128k -f mp3", 3000, 3.0);
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
  BASS_SetConfig(ENGINE_CONFIG_STREAM_VOLUME, 0);
  const uint32_t h = BASS_StreamCreateURL(Serve(tone, "audio/mpeg").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  float fft[513] = {};
  fft[512] = -1.0f;  // never written
  EXPECT_EQ(BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024), 2048u);
  EXPECT_EQ(*std::max_element(fft, fft + 512), 0.0f);  // nothing played yet
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  // 3000 Hz of 44100 in 1024 bins: bin 69.66, between 69 and 70.
  std::size_t peak = 0;
  EXPECT_TRUE(WaitFor([&] {
    BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024);
    peak = static_cast<std::size_t>(std::max_element(fft, fft + 512) - fft);
    return fft[peak] > 0.3f;
  }));
  EXPECT_TRUE(peak == 69 || peak == 70) << peak;
  EXPECT_NEAR(fft[peak], 0.5, 0.1);  // a half-scale sine, scallop loss included
  EXPECT_EQ(fft[512], -1.0f);
  EXPECT_EQ(BASS_ChannelGetData(h, fft, 0x80000003u), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_PARAM);
  BASS_StreamFree(h);
}

// What a download callback saw: the header block first, then data, then the end.
struct Download {
  std::mutex mutex;
  std::vector<std::string> blocks;
  std::size_t dataBytes = 0;
  bool ended = false;
  static void Proc(const void* buffer, uint32_t length, void* user) {
    auto* self = static_cast<Download*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!buffer) {
      self->ended = true;
    } else if (self->blocks.empty()) {
      self->blocks.emplace_back(static_cast<const char*>(buffer), length);
    } else {
      self->dataBytes += length;
    }
  }
  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return ended;
  }
};

struct SyncLog {
  std::mutex mutex;
  std::vector<std::string> titles;
  static void Proc(uint32_t /*sync*/, uint32_t channel, uint32_t data, void* user) {
    auto* self = static_cast<SyncLog*>(user);
    // The callback may read the tags at once.
    const char* meta = BASS_ChannelGetTags(channel, ENGINE_TAG_META);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->titles.push_back(meta && data == 0 ? meta : "?");
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return titles.size();
  }
};

TEST_F(EnginePlayback, ChainedOggPlaysOnThroughTheTitleChange) {
  const std::string a = Tone("chain1.ogg", "-metadata artist=Alpha -metadata title=One -c:a libvorbis -f ogg", 1000, 1.0);
  const std::string b = Tone("chain2.ogg", "-metadata artist=Beta -metadata title=Two -c:a libvorbis -f ogg", 2000, 1.0);
  const std::string file = InitDisk("chain");
  BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
  const uint32_t h = BASS_StreamCreateURL(Serve(a + b, "application/ogg").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  // The first stream's own title is there from the open on.
  const char* meta = BASS_ChannelGetTags(h, ENGINE_TAG_META);
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta, "StreamTitle='Alpha - One';");
  SyncLog log;
  ASSERT_NE(BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, &SyncLog::Proc, &log), 0u);
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_STOPPED; }));
  BASS_StreamFree(h);
  BASS_Free();
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.titles[0], "StreamTitle='Beta - Two';");
  const auto played = PlayedTone(ReadSamples(file));
  ASSERT_GT(played.size() / 2, 80000u);  // both parts, about 88200 frames
  const std::size_t half = played.size() / 2;
  const std::vector<float> first(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(half));
  const std::vector<float> second(played.begin() + static_cast<std::ptrdiff_t>(half), played.end());
  EXPECT_NEAR(Analyse(first, 44100, 4410).hz, 1000.0, 15.0);
  EXPECT_NEAR(Analyse(second, 44100, 4410).hz, 2000.0, 30.0);
}

// An ICY stream with in-band titles: header tags by status line kind, the
// title text, META syncs, and the download callback's order.
TEST_F(EnginePlayback, HeadersTitlesAndDownloadCallback) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  for (const bool icy : {true, false}) {
    SCOPED_TRACE(icy ? "ICY 200 OK" : "HTTP/1.0 200");
    StationScript script;
    script.statusLine = icy ? "ICY 200 OK" : "HTTP/1.0 200 OK";
    script.headers = {"icy-name:Tone FM", "icy-br:128", "icy-metaint:4096"};
    script.metaint = 4096;
    script.titles = {{0, "StreamTitle='First - Song';"}, {20000, "StreamTitle='Second - Song';"}};
    script.bytesPerSecond = 32000;  // the second title comes after the sync is in place
    Download download;
    const uint32_t h = BASS_StreamCreateURL(Serve(Mp3(), "audio/mpeg", script).c_str(), 0, ENGINE_STREAM_STATUS,
                                            &Download::Proc, &download);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    SyncLog log;
    ASSERT_NE(BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, &SyncLog::Proc, &log), 0u);

    EXPECT_EQ(BASS_ChannelGetTags(h, icy ? ENGINE_TAG_HTTP : ENGINE_TAG_ICY), nullptr);
    const char* tags = BASS_ChannelGetTags(h, icy ? ENGINE_TAG_ICY : ENGINE_TAG_HTTP);
    ASSERT_NE(tags, nullptr);
    std::vector<std::string> lines;
    for (const char* p = tags; *p; p += std::strlen(p) + 1) lines.emplace_back(p);
    EXPECT_EQ(lines, (std::vector<std::string>{"content-type:audio/mpeg", "icy-name:Tone FM", "icy-br:128",
                                               "icy-metaint:4096"}));
    // Not played: the download still runs to its end.
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(download.mutex);
      return download.ended;
    }));
    const char* meta = BASS_ChannelGetTags(h, ENGINE_TAG_META);
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta, "StreamTitle='Second - Song';");
    EXPECT_EQ(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD), Mp3().size());
    BASS_StreamFree(h);
    // The sync registered after the first title saw the second one.
    ASSERT_GE(log.Count(), 1u);
    EXPECT_EQ(log.titles.back(), "StreamTitle='Second - Song';");
    ASSERT_FALSE(download.blocks.empty());
    const char kBlock[] = "content-type:audio/mpeg\0icy-name:Tone FM\0icy-br:128\0icy-metaint:4096\0";
    EXPECT_EQ(download.blocks[0], std::string(kBlock, sizeof kBlock));
    EXPECT_EQ(download.dataBytes, Mp3().size());
  }
}

// Through a playlist: the playlist's own request ends, the stream's data
// still reaches the download callback, and its end comes once.
TEST_F(EnginePlayback, DownloadCallbackFollowsAPlaylistToItsStream) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_PLAYLIST, 1);
  StationScript live;
  live.bytesPerSecond = 64000;  // most of it comes after the open
  const std::string url = Serve("[playlist]\nFile1=" + Serve(Mp3(), "audio/mpeg", live) + "\n", "audio/x-scpls");
  Download download;
  const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, ENGINE_STREAM_STATUS, &Download::Proc, &download);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_TRUE(WaitFor([&] { return download.Ended(); }));
  BASS_StreamFree(h);
  std::lock_guard<std::mutex> lock(download.mutex);
  ASSERT_FALSE(download.blocks.empty());
  EXPECT_EQ(download.blocks[0].rfind("content-type:audio/mpeg", 0), 0u);
  EXPECT_EQ(download.dataBytes, Mp3().size());
}

// A failed open gives its code, and why beside it: curl's, FFmpeg's or the
// server's words, also as one line on stderr (without the URL's password).
TEST_F(EnginePlayback, FailedOpensGiveTheirCodeAndWhy) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  std::string garbage(64 * 1024, '\0');
  uint32_t x = 12345;
  for (auto& ch : garbage) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string html = "<html><body><h1>Station offline</h1></body></html>";
  StationScript notFound;
  notFound.statusLine = "HTTP/1.1 404 Not Found";
  StationScript hugeHeader;
  hugeHeader.headers = {"x-big:" + std::string(1 << 20, 'a')};
  std::string closedPort;
  {
    TestStation gone;  // a port that had a listener a moment ago
    const uint16_t port = gone.Start();
    gone.Stop();
    closedPort = "http://user:secret@127.0.0.1:" + std::to_string(port) + "/x";
  }
  const struct {
    const char* what;
    std::string url;
    int error;
    const char* why;  // in BASS_ErrorGetText and the log line
  } cases[] = {
      {"html page", Serve(html, "text/html"), ENGINE_ERROR_NOT_AUDIO, "text/html"},
      {"html sent as audio/mpeg", Serve(html, "audio/mpeg"), ENGINE_ERROR_FORMAT, "Invalid data found"},
      {"garbage sent as audio/mpeg", Serve(garbage, "audio/mpeg"), ENGINE_ERROR_FORMAT, "Invalid data found"},
      {"garbage sent as audio/ogg", Serve(garbage, "audio/ogg"), ENGINE_ERROR_FORMAT, "Invalid data found"},
      {"error status", Serve(Mp3(), "audio/mpeg", notFound), ENGINE_ERROR_HTTP_STATUS, "HTTP/1.1 404 Not Found"},
      {"a header line of 1 MiB", Serve(Mp3(), "audio/mpeg", hugeHeader), ENGINE_ERROR_PROTOCOL, "header"},
      {"nothing listening", closedPort, ENGINE_ERROR_CONNECT, "connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    const uint32_t h = BASS_StreamCreateURL(c.url.c_str(), 0, 0, nullptr, nullptr);
    const int error = BASS_ErrorGetCode();
    const std::string why = BASS_ErrorGetText();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(error, c.error);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_NE(log.find("(error " + std::to_string(c.error) + ")"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  }
  // An open that succeeds leaves no text behind.
  const uint32_t h = BASS_StreamCreateURL(Serve(Mp3(), "audio/mpeg").c_str(), 0, 0, nullptr, nullptr);
  EXPECT_NE(h, 0u);
  EXPECT_STREQ(BASS_ErrorGetText(), "");
  BASS_StreamFree(h);
}

// A server that stops sending but keeps the socket open: the output runs
// dry (stalled), then the stall time-out ends the stream.
TEST_F(EnginePlayback, StallThenEnd) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_STALL, 2500);
  StationScript script;
  script.stallAfter = 8000;  // half a second of audio
  const uint32_t h = BASS_StreamCreateURL(Serve(Mp3(), "audio/mpeg", script).c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_STOPPED);  // not started
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  std::vector<uint32_t> states;
  WaitFor([&] {
    const uint32_t s = BASS_ChannelIsActive(h);
    if (states.empty() || states.back() != s) states.push_back(s);
    return s == ENGINE_ACTIVE_STOPPED;
  });
  EXPECT_EQ(states.back(), ENGINE_ACTIVE_STOPPED);
  // Played, then dry; the decoder's last frames, handed out only once the
  // download has ended, may still play for a moment before the end.
  const auto playing = std::find(states.begin(), states.end(), ENGINE_ACTIVE_PLAYING);
  ASSERT_NE(playing, states.end()) << testing::PrintToString(states);
  EXPECT_NE(std::find(playing, states.end(), ENGINE_ACTIVE_STALLED), states.end()) << testing::PrintToString(states);
  EXPECT_NE(BASS_StreamFree(h), 0);
  EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_STOPPED);
}

// A station that closes before the buffer is three quarters full: the
// player's buffering loop (fill > 75 %, or no length) still comes to an end.
TEST_F(EnginePlayback, DownloadThatEndsEarlyEndsTheBufferingWait) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  const std::string body = Mp3().substr(0, 20000);  // a quarter of the 80000-byte ring
  const uint32_t h = BASS_StreamCreateURL(Serve(body, "audio/mpeg").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  int64_t progress = 0;
  uint32_t length = 0;
  EXPECT_TRUE(WaitFor([&] {
    length = static_cast<uint32_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_END));
    if (length == 0xFFFFFFFFu) return true;
    const auto download = static_cast<int64_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD));
    const auto current = static_cast<int64_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT));
    progress = (download - current) * 100 / static_cast<int64_t>(length);
    return progress > 75;
  })) << "fill stuck at " << progress << "% of " << length;
  EXPECT_EQ(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD), body.size());
  EXPECT_NE(BASS_ChannelPlay(h, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_STOPPED; }));
  EXPECT_NE(BASS_StreamFree(h), 0);
}

// Before Play the decoder takes no more than the open took to recognise
// the format, so the buffering percentage only rises until the output starts.
TEST_F(EnginePlayback, FillOnlyRisesUntilPlay) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  StationScript script;
  script.headers = {"icy-br:128"};  // an 80000-byte ring
  script.bytesPerSecond = 64000;
  const uint32_t h =
      BASS_StreamCreateURL(Serve(Mp3(), "audio/mpeg", script, /*loop=*/true).c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  const uint64_t taken = BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT);
  const auto length = static_cast<int64_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_END));
  std::vector<int64_t> fills;
  ASSERT_TRUE(WaitFor([&] {
    const auto download = static_cast<int64_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD));
    const auto current = static_cast<int64_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT));
    fills.push_back((download - current) * 100 / length);
    return fills.back() > 75;
  }));
  EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end())) << ::testing::PrintToString(fills);
  EXPECT_EQ(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT), taken);
  // Played, the decoder takes from the buffer and the sound starts.
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT) > taken; }));
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_PLAYING; }));
  EXPECT_NE(BASS_StreamFree(h), 0);
}

// A playlist whose entries never answer: the whole open has one deadline,
// so the first silent entry uses it up and no later entry is tried.
TEST_F(EnginePlayback, PlaylistOfSilentEntriesFailsAtTheOpensDeadline) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_PLAYLIST, 1);
  BASS_SetConfig(ENGINE_CONFIG_NET_TIMEOUT, 1000);
  StationScript silent;
  silent.neverAnswer = true;
  std::string pls = "[playlist]\nNumberOfEntries=40\n";
  for (int i = 1; i <= 40; ++i) pls += "File" + std::to_string(i) + "=" + Serve("", "audio/mpeg", silent) + "\n";
  const std::string url = Serve(pls, "audio/x-scpls");
  const int before = station_->Connections();
  auto open = std::async(std::launch::async, [&] {
    const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
    return std::make_pair(h, BASS_ErrorGetCode());
  });
  const bool ended = open.wait_for(kHang) == std::future_status::ready;
  if (!ended) BASS_Free();  // only when it hangs
  const auto [handle, error] = open.get();
  EXPECT_TRUE(ended);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(error, ENGINE_ERROR_TIMEOUT);
  EXPECT_EQ(station_->Connections() - before, 2);  // the playlist and its first entry
}

// Pre-buffer: with 100 % the output waits until the ring is full.
TEST_F(EnginePlayback, PlayWaitsForThePreBuffer) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 100);
  StationScript script;
  script.headers = {"icy-br:128"};
  script.stallAfter = 40000;  // half the 80000-byte ring
  const uint32_t h =
      BASS_StreamCreateURL(Serve(Mp3(), "audio/mpeg", script, /*loop=*/true).c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_END), 80000u);
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD) == 40000; }));
  std::this_thread::sleep_for(300ms);
  float fft[512];
  BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024);
  EXPECT_EQ(*std::max_element(fft, fft + 512), 0.0f);  // nothing has been played
  EXPECT_EQ(BASS_ChannelIsActive(h), ENGINE_ACTIVE_STALLED);
  BASS_StreamFree(h);
}

// Freeing a stream while other threads are inside calls on it.
TEST_F(EnginePlayback, FreeWhileOtherThreadsUseTheStream) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
  StationScript script;
  script.headers = {"icy-metaint:2000"};
  script.metaint = 2000;
  script.titles = {{0, "StreamTitle='A';"}, {30000, "StreamTitle='B';"}};
  script.bytesPerSecond = 64000;
  const std::string url = Serve(Mp3(), "audio/mpeg", script, /*loop=*/true);
  for (int round = 0; round < 4; ++round) {
    const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    SyncLog log;
    BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, &SyncLog::Proc, &log);
    BASS_ChannelPlay(h, 0);
    std::atomic<int> running{0};
    std::vector<std::thread> users;
    // The worker's buffering loop, the title reader and the spectrum feed.
    users.emplace_back([&] {
      ++running;
      for (;;) {
        const uint64_t len = BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_END);
        if (static_cast<uint32_t>(len) == 0xFFFFFFFFu) break;
        const int64_t fill = static_cast<int64_t>(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_DOWNLOAD) -
                                                  BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT));
        (void)fill;
      }
    });
    users.emplace_back([&] {
      ++running;
      std::size_t seen = 0;
      while (const char* tags = BASS_ChannelGetTags(h, ENGINE_TAG_ICY)) {
        seen += std::strlen(tags);
        if (const char* meta = BASS_ChannelGetTags(h, ENGINE_TAG_META)) seen += std::strlen(meta);
      }
      EXPECT_GT(seen, 0u);
    });
    users.emplace_back([&] {
      ++running;
      float fft[513];
      while (BASS_ChannelGetData(h, fft, ENGINE_DATA_FFT1024) != 0xFFFFFFFFu) BASS_ChannelIsActive(h);
    });
    WaitFor([&] { return running == 3; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
    EXPECT_NE(BASS_StreamFree(h), 0);
    for (auto& t : users) t.join();
    const std::size_t syncs = log.Count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.Count(), syncs);  // no callback after the free returned
    EXPECT_EQ(BASS_StreamFree(h), 0);  // twice is harmless
  }
}

// A free that finds another thread freeing the same stream, or a BASS_Free
// meanwhile, returns only once that free is over: no callback comes after
// it, and the device is not closed under the other free.
TEST_F(EnginePlayback, FreeWaitsForAFreeInProgressOnAnotherThread) {
  StationScript script;
  script.headers = {"icy-metaint:2000"};
  script.metaint = 2000;
  script.titles = {{0, "StreamTitle='A';"}, {16000, "StreamTitle='B';"}};
  script.bytesPerSecond = 32000;  // the second title comes after the sync is in place
  const std::string url = Serve(Mp3(), "audio/mpeg", script);
  struct Held {
    std::atomic<bool> entered{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> secondReturned{false};
    // Holds the stream's network thread inside the callback until the
    // second free has returned, or for a while when that free waits.
    static void Proc(uint32_t, uint32_t, uint32_t, void* user) {
      auto* self = static_cast<Held*>(user);
      if (self->entered.exchange(true)) return;
      self->inside = true;
      WaitFor([&] { return self->secondReturned.load(); }, 1000ms);
      self->inside = false;
    }
  };
  for (const bool engineFree : {false, true}) {
    SCOPED_TRACE(engineFree ? "BASS_Free" : "BASS_StreamFree");
    ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    Held held;
    ASSERT_NE(BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, &Held::Proc, &held), 0u);
    ASSERT_TRUE(WaitFor([&] { return held.inside.load(); }));
    std::thread first([&] { EXPECT_NE(BASS_StreamFree(h), 0); });
    // The first free has taken the handle out of the table.
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetTags(h, ENGINE_TAG_META) == nullptr; }));
    if (engineFree) {
      EXPECT_NE(BASS_Free(), 0);
    } else {
      EXPECT_EQ(BASS_StreamFree(h), 0);
      EXPECT_EQ(BASS_ErrorGetCode(), ENGINE_ERROR_HANDLE);
    }
    EXPECT_FALSE(held.inside.load());
    held.secondReturned = true;
    first.join();
    BASS_Free();
  }
}

TEST_F(EnginePlayback, FreeAbortsAnOpenToAServerThatNeverAnswers) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  StationScript silent;
  silent.neverAnswer = true;
  const std::string url = Serve("", "audio/mpeg", silent);
  const int before = station_->Connections();
  auto open = std::async(std::launch::async, [&] {
    const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
    return std::make_pair(h, BASS_ErrorGetCode());
  });
  ASSERT_TRUE(WaitFor([&] { return station_->Connections() > before; }));
  EXPECT_NE(BASS_Free(), 0);
  ASSERT_EQ(open.wait_for(kHang), std::future_status::ready);
  const auto [handle, error] = open.get();
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(error, ENGINE_ERROR_CANCELLED);
}

TEST_F(EnginePlayback, CancelByTagEndsThePendingOpenAndLaterOnes) {
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  StationScript silent;
  silent.neverAnswer = true;
  const std::string url = Serve("", "audio/mpeg", silent);
  const std::string good = Serve(Mp3(), "audio/mpeg");
  const int before = station_->Connections();
  constexpr uint32_t kTag = 41;
  std::atomic<bool> secondCancelled{false};
  auto open = std::async(std::launch::async, [&] {
    BASS_SetThreadOpenTag(kTag);
    const uint32_t h = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
    const int error = BASS_ErrorGetCode();
    // The tag stays cancelled: a later open on this thread fails at once.
    secondCancelled = BASS_StreamCreateURL(good.c_str(), 0, 0, nullptr, nullptr) == 0 &&
                      BASS_ErrorGetCode() == ENGINE_ERROR_CANCELLED;
    BASS_SetThreadOpenTag(kTag + 1);
    const uint32_t third = BASS_StreamCreateURL(good.c_str(), 0, 0, nullptr, nullptr);
    BASS_StreamFree(third);
    return std::make_tuple(h, error, third);
  });
  ASSERT_TRUE(WaitFor([&] { return station_->Connections() > before; }));
  BASS_CancelOpens(kTag + 7);  // another tag: no effect
  BASS_CancelOpens(kTag);
  ASSERT_EQ(open.wait_for(kHang), std::future_status::ready);
  const auto [handle, error, third] = open.get();
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(error, ENGINE_ERROR_CANCELLED);
  EXPECT_TRUE(secondCancelled);
  EXPECT_NE(third, 0u);  // a new tag opens normally
}

}  // namespace
