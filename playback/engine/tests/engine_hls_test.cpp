// HLS stations end to end through the C interface, served on loopback by
// the HLS test server: live segments written by ffmpeg, finished segments
// played as a live window, and hand-made playlists for the odd cases (each
// fixture says its quirk). Where the sound matters, SDL's disk driver
// writes what the device would play.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "engine_support.h"
#include "hls_fixtures.h"
#include "hls_server.h"

namespace {

using namespace std::chrono_literals;
using enginetest::MakeAudio;
using enginetest::ReadFile;
using enginetest::TempDir;
using enginetest::ToneSource;
using hlsserver::HlsServer;
using hlsserver::Reply;

// Generous: only a hang fails a wait.
constexpr auto kHang = 20s;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(kHang)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string Folder(const std::string& name) {
  const std::string path = TempDir() + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}

// `count` segments of a tone, `seconds` each, by ffmpeg's segment muxer:
// packed ADTS ("adts") or MP3 ("mp3").
std::vector<std::string> PackedSegments(const std::string& name, const std::string& format, int count,
                                        double seconds = 1) {
  Folder(name);
  const std::string ext = format == "adts" ? "aac" : "mp3";
  const std::string codec = format == "adts" ? "aac" : "libmp3lame";
  const std::string args = "-c:a " + codec + " -b:a 128k -f segment -segment_time " + std::to_string(seconds) +
                           " -segment_format " + format;
  const std::string pattern = MakeAudio(name + "/s%03d." + ext, ToneSource(440, 0.5, count * seconds), args);
  std::vector<std::string> out;
  for (int i = 0; !pattern.empty(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "/s%03d.", i);
    std::string bytes = ReadFile(TempDir() + "/" + name + file + ext);
    if (bytes.empty()) break;
    out.push_back(std::move(bytes));
  }
  return out;
}

struct SyncLog {
  std::mutex mutex;
  std::vector<std::string> titles;
  static void Proc(uint32_t, uint32_t channel, uint32_t, void* user) {
    auto* log = static_cast<SyncLog*>(user);
    const char* meta = BASS_ChannelGetTags(channel, ENGINE_TAG_META);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->titles.emplace_back(meta ? meta : "(null)");
  }
  std::vector<std::string> Titles() {
    std::lock_guard<std::mutex> lock(mutex);
    return titles;
  }
};

std::vector<std::string> HeaderLines(uint32_t h) {
  std::vector<std::string> lines;
  const char* tags = BASS_ChannelGetTags(h, ENGINE_TAG_HTTP);
  for (const char* l = tags; l && *l; l += std::strlen(l) + 1) lines.emplace_back(l);
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Requests for segment files, in order (playlists left out).
std::vector<std::string> SegmentRequests(const HlsServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.Requests())
    if (r.find(".m3u8") == std::string::npos) out.push_back(r);
  return out;
}

class EngineHls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0) << BASS_ErrorGetCode();
    BASS_SetConfig(ENGINE_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 1000);
  }
  void TearDown() override {
    BASS_Free();
    BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 5000);
    BASS_SetConfig(ENGINE_CONFIG_NET_TIMEOUT, 10000);
    BASS_SetConfig(ENGINE_CONFIG_HLS_BANDWIDTH, 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

// ffmpeg writing a live station into a folder while the test runs.
class LiveEncoder {
 public:
  LiveEncoder(const std::string& folder, const std::vector<std::string>& args) {
    const char* env = std::getenv("SORVELA_FFMPEG");
    const std::string program = env && *env ? env : "ffmpeg";
    std::vector<std::string> argv = {program, "-nostdin", "-hide_banner", "-loglevel", "error", "-re",
                                     "-f",    "lavfi",    "-i",           ToneSource(440, 0.5, 60)};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execvp(raw[0], raw.data());
      _exit(127);
    }
  }
  ~LiveEncoder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Live stations as ffmpeg writes them: MPEG-TS and fragmented MP4 from its
// HLS muxer, packed ADTS and MP3 from its segment muxer. Each opens, plays,
// and keeps following the playlist as it grows.
TEST_F(EngineHls, LiveSegmentsOfEveryKindPlay) {
  const struct {
    const char* name;
    const char* playlist;
    std::vector<std::string> args;
  } kinds[] = {
      {"ts", "live.m3u8", {"-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1", "-hls_list_size", "5", "live.m3u8"}},
      {"fmp4",
       "live.m3u8",
       {"-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1", "-hls_list_size", "5", "-hls_segment_type", "fmp4",
        "live.m3u8"}},
      {"adts",
       "live.m3u8",
       {"-c:a", "aac", "-b:a", "64k", "-f", "segment", "-segment_time", "1", "-segment_format", "adts",
        "-segment_list", "live.m3u8", "-segment_list_type", "m3u8", "-segment_list_flags", "+live",
        "-segment_list_size", "5", "s%03d.aac"}},
      {"mp3",
       "live.m3u8",
       {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "segment", "-segment_time", "1", "-segment_format", "mp3",
        "-segment_list", "live.m3u8", "-segment_list_type", "m3u8", "-segment_list_flags", "+live",
        "-segment_list_size", "5", "s%03d.mp3"}},
  };
  std::vector<std::unique_ptr<LiveEncoder>> encoders;
  std::vector<std::unique_ptr<HlsServer>> servers;
  for (const auto& k : kinds) {
    const std::string folder = Folder(std::string("live_") + k.name);
    encoders.push_back(std::make_unique<LiveEncoder>(folder, k.args));
    servers.push_back(std::make_unique<HlsServer>(folder));
    ASSERT_NE(servers.back()->Start(), 0);
  }
  // Three segments make a live window to start in.
  for (const auto& k : kinds) {
    const std::string playlist = TempDir() + "/live_" + k.name + "/" + k.playlist;
    ASSERT_TRUE(WaitFor([&] {
      const std::string text = ReadFile(playlist);
      std::size_t n = 0;
      for (std::size_t at = 0; (at = text.find("#EXTINF", at)) != std::string::npos; ++at) ++n;
      return n >= 3;
    })) << k.name;
  }
  std::vector<uint32_t> streams;
  BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 5000);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const uint32_t h = BASS_StreamCreateURL(servers[i]->Url("/live.m3u8").c_str(), 0, 0, nullptr, nullptr);
    EXPECT_NE(h, 0u) << kinds[i].name << ": " << BASS_ErrorGetCode() << " " << BASS_ErrorGetText();
    streams.push_back(h);
    // No BANDWIDTH: the buffer is 5 s at the first segment's 64 kbit/s
    // (40 KB and a little framing), not at the 128 kbit/s of a guess.
    const uint64_t capacity = BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_END);
    EXPECT_GT(capacity, 30000u) << kinds[i].name;
    EXPECT_LT(capacity, 56000u) << kinds[i].name;
    if (h) {
      EXPECT_NE(BASS_ChannelPlay(h, 0), 0);
    }
  }
  std::vector<uint64_t> taken;
  for (const uint32_t h : streams) {
    EXPECT_TRUE(!h || WaitFor([h] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_PLAYING; }));
    taken.push_back(BASS_StreamGetFilePosition(h, ENGINE_FILEPOS_CURRENT));
  }
  std::this_thread::sleep_for(3s);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(kinds[i].name);
    if (!streams[i]) continue;
    EXPECT_EQ(BASS_ChannelIsActive(streams[i]), ENGINE_ACTIVE_PLAYING);
    // The decoder goes on taking the live audio: at least 2 s of 64 kbit/s.
    EXPECT_GT(BASS_StreamGetFilePosition(streams[i], ENGINE_FILEPOS_CURRENT) - taken[i], 2u * 8000u);
    // Segments that were not there at the open were fetched: the reloads work.
    EXPECT_GE(servers[i]->CountRequests("/live.m3u8"), 2);
    const auto segments = SegmentRequests(*servers[i]);
    EXPECT_EQ(std::set<std::string>(segments.begin(), segments.end()).size(), segments.size()) << "a repeat";
    BASS_StreamFree(streams[i]);
  }
}

// A tone over 24 segments, 23 boundaries and two discontinuities (packed
// ADTS, then MPEG-TS, then fragmented MP4: three encodes), as the device
// plays it; ID3 and #EXTINF titles on the way; the end list ends it.
TEST_F(EngineHls, ToneHasNoGapAcrossSegmentsAndDiscontinuitiesAndTitlesArrive) {
  BASS_Free();
  const std::string raw = TempDir() + "/hls_gap.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  unsetenv("SDL_DISKAUDIODELAY");
  ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
  BASS_SetConfig(ENGINE_CONFIG_NET_BUFFER, 2000);

  const std::vector<std::string> a = PackedSegments("gap_a", "adts", 10);
  ASSERT_GE(a.size(), 10u);
  const std::string b = Folder("gap_b"), c = Folder("gap_c");
  ASSERT_NE(MakeAudio("gap_b/b.m3u8", ToneSource(440, 0.5, 8),
                      "-c:a aac -b:a 128k -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename " + b +
                          "/b%d.ts"),
            "");
  ASSERT_NE(MakeAudio("gap_c/c.m3u8", ToneSource(440, 0.5, 6),
                      "-c:a aac -b:a 128k -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_type fmp4 "
                      "-hls_fmp4_init_filename c_init.mp4 -hls_segment_filename " + c + "/c%d.m4s"),
            "");
  HlsServer server;
  // Fixture: the three encodes in one ended playlist; segment a5 carries an
  // ID3 title, b0 a title in #EXTINF only.
  std::string list = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string name = "/a" + std::to_string(i) + ".aac";
    server.Put(name, (i == 5 ? hlstest::TitleTag("Tone", "Five") : std::string()) + a[i]);
    list += "#EXTINF:1.0,\n" + name.substr(1) + "\n";
  }
  list += "#EXT-X-DISCONTINUITY\n";
  for (int i = 0; i < 8; ++i) {
    const std::string name = "b" + std::to_string(i) + ".ts";
    const std::string bytes = ReadFile(b + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    server.Put("/" + name, bytes);
    list += std::string("#EXTINF:1.0,") + (i == 0 ? "Tone B" : "") + "\n" + name + "\n";
  }
  list += "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"c_init.mp4\"\n";
  server.Put("/c_init.mp4", ReadFile(c + "/c_init.mp4"));
  for (int i = 0; i < 6; ++i) {
    const std::string name = "c" + std::to_string(i) + ".m4s";
    const std::string bytes = ReadFile(c + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    server.Put("/" + name, bytes);
    list += "#EXTINF:1.0,\n" + name + "\n";
  }
  list += "#EXT-X-ENDLIST\n";
  server.Put("/tone.m3u8", list);
  ASSERT_NE(server.Start(), 0);

  const uint32_t h = BASS_StreamCreateURL(server.Url("/tone.m3u8").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode() << " " << BASS_ErrorGetText();
  SyncLog log;
  ASSERT_NE(BASS_ChannelSetSync(h, ENGINE_SYNC_META, 0, &SyncLog::Proc, &log), 0u);
  ASSERT_NE(BASS_ChannelPlay(h, 0), 0);
  // The end list ends the stream once its audio has played.
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_STOPPED; }, 40s));
  EXPECT_EQ(log.Titles(), (std::vector<std::string>{"StreamTitle='Tone - Five';", "StreamTitle='Tone B';"}));
  BASS_StreamFree(h);
  BASS_Free();

  const std::string bytes = ReadFile(raw);
  std::filesystem::remove(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  const std::size_t frames = samples.size() / 2;
  auto loud = [&](std::size_t f) { return std::fabs(samples[2 * f]) > 1e-3f || std::fabs(samples[2 * f + 1]) > 1e-3f; };
  std::size_t first = 0, last = frames;
  while (first < frames && !loud(first)) ++first;
  while (last > first && !loud(last - 1)) --last;
  ASSERT_LT(first, frames) << "nothing was played";
  EXPECT_GT(last - first, 23u * 44100) << "less than 23 of the 24 s played";
  // 5 ms of silence in a 440 Hz tone is a gap the listener hears. Only
  // where an encode starts (the two discontinuities) may the encoder's own
  // start-up be heard, which is the segment's own silence: short.
  std::vector<std::pair<double, std::size_t>> gaps;
  std::size_t quiet = 0;
  for (std::size_t f = first; f < last; ++f) {
    quiet = loud(f) ? 0 : quiet + 1;
    if (quiet == 220) gaps.push_back({static_cast<double>(f) / 44100.0, 0});
    if (quiet >= 220) gaps.back().second = quiet;
  }
  EXPECT_LE(gaps.size(), 2u);
  for (const auto& [at, length] : gaps) EXPECT_LT(length, 4096u) << "a gap of " << length << " frames at " << at << " s";
}

// The faults a station's server makes, each on a hand-made playlist.
TEST_F(EngineHls, ASegmentThatFailsIsTriedOnceMoreThenSkipped) {
  BASS_SetConfig(ENGINE_CONFIG_NET_STALL, 1000);  // a request may take 3 s: three target durations
  const auto segs = PackedSegments("skip", "adts", 4);
  ASSERT_GE(segs.size(), 4u);
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "trickles" : "404");
    HlsServer server;
    // Fixture: a live window over looping segments; the first segment
    // fetched after a reload answers 404, or sends 20 bytes a second, every
    // time. The window is wide enough that the segments after it are still
    // listed when the six seconds of a trickle are over.
    const int window = trickle ? 12 : 4;
    auto name = [](int n) { return "/live_" + std::to_string(n) + ".aac"; };
    const std::string faulty = name(window);
    server.EmulateLive("/live.m3u8", segs, 1.0, "aac", window);
    server.SetHandler([&](const std::string& path, Reply* reply) {
      if (path != faulty) return false;
      if (trickle) {
        reply->body = segs[0];
        reply->bytesPerSecond = 20;
      } else {
        reply->status = 404;
      }
      return true;
    });
    ASSERT_NE(server.Start(), 0);
    const uint32_t h = BASS_StreamCreateURL(server.Url("/live.m3u8").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetText();
    BASS_ChannelPlay(h, 0);
    ASSERT_TRUE(WaitFor([&] { return server.CountRequests(name(window + 2)) > 0; }));
    EXPECT_EQ(server.CountRequests(faulty), 2);
    // Three target durations back from the live edge, then one after another.
    auto requests = SegmentRequests(server);
    requests.resize(std::min<std::size_t>(requests.size(), 7));  // it may have caught up further by now
    EXPECT_EQ(requests, (std::vector<std::string>{name(window - 3), name(window - 2), name(window - 1), faulty, faulty,
                                                  name(window + 1), name(window + 2)}));
    EXPECT_NE(BASS_ChannelIsActive(h), ENGINE_ACTIVE_STOPPED);
    BASS_StreamFree(h);
  }
  BASS_SetConfig(ENGINE_CONFIG_NET_STALL, 15000);
}

TEST_F(EngineHls, TheMediaSequenceIsFollowedThroughAJumpWithoutRepeats) {
  HlsServer server;
  const auto segs = PackedSegments("jump", "adts", 2);
  ASSERT_GE(segs.size(), 2u);
  // Fixture: the first load lists segments 0-3; every later load 1-4 and
  // then (as if the server had lost a stretch) 100-103.
  std::atomic<int> loads{0};
  server.SetHandler([&](const std::string& path, Reply* reply) {
    if (path == "/jump.m3u8") {
      const int n = loads++;
      const int from = n == 0 ? 0 : n == 1 ? 1 : 100;
      reply->body = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(from) + "\n";
      for (int i = from; i < from + 4; ++i) reply->body += "#EXTINF:1,\ns" + std::to_string(i) + ".aac\n";
      return true;
    }
    reply->body = segs[path.size() % 2];
    return true;
  });
  ASSERT_NE(server.Start(), 0);
  const uint32_t h = BASS_StreamCreateURL(server.Url("/jump.m3u8").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetText();
  BASS_ChannelPlay(h, 0);
  ASSERT_TRUE(WaitFor([&] { return server.CountRequests("/s103.aac") > 0; }));
  EXPECT_EQ(SegmentRequests(server), (std::vector<std::string>{"/s1.aac", "/s2.aac", "/s3.aac", "/s4.aac", "/s100.aac",
                                                               "/s101.aac", "/s102.aac", "/s103.aac"}));
}

TEST_F(EngineHls, APlaylistThatStopsUpdatingEndsTheStream) {
  HlsServer server;
  const auto segs = PackedSegments("stall", "adts", 3);
  ASSERT_GE(segs.size(), 3u);
  // Fixture: a live playlist (no end list) that never changes.
  server.Put("/stuck.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n0.aac\n#EXTINF:1,\n1.aac\n#EXTINF:1,\n2.aac\n");
  for (int i = 0; i < 3; ++i) server.Put("/" + std::to_string(i) + ".aac", segs[static_cast<std::size_t>(i)]);
  ASSERT_NE(server.Start(), 0);
  const uint32_t h = BASS_StreamCreateURL(server.Url("/stuck.m3u8").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetText();
  BASS_ChannelPlay(h, 0);
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == ENGINE_ACTIVE_STOPPED; }));
  // Reloaded at the target duration, then at half of it while unchanged,
  // until three target durations had passed.
  EXPECT_GE(server.CountRequests("/stuck.m3u8"), 2);
  EXPECT_LE(server.CountRequests("/stuck.m3u8"), 8);
}

TEST_F(EngineHls, OpensThatFailWithTheirCode) {
  HlsServer server;
  std::string huge = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 500000; ++i) huge += "#EXTINF:1,\ns.aac\n";  // a million lines
  // Fixtures: a playlist of a million lines (9 MB); a live playlist that
  // never gets a segment; segments that are a web page; a key method this
  // player cannot decrypt.
  server.Put("/huge.m3u8", huge);
  server.Put("/empty.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n");
  server.Put("/page.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\npage.html\n#EXT-X-ENDLIST\n");
  server.Put("/page.html", "<html><body>not here</body></html>", "text/html");
  server.Put("/sample.m3u8",
             "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:1,\na.aac\n");
  ASSERT_NE(server.Start(), 0);
  const struct {
    const char* path;
    int code;
  } cases[] = {
      {"/huge.m3u8", ENGINE_ERROR_PROTOCOL},
      {"/empty.m3u8", ENGINE_ERROR_PROTOCOL},
      {"/page.m3u8", ENGINE_ERROR_FORMAT},
      {"/sample.m3u8", ENGINE_ERROR_FORMAT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BASS_StreamCreateURL(server.Url(c.path).c_str(), 0, 0, nullptr, nullptr), 0u) << c.path;
    EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.path << ": " << BASS_ErrorGetText();
  }
}

// HLS is told by its text: behind a redirect, as a .pls entry, as text/plain.
TEST_F(EngineHls, RecognisedByContentBehindARedirectAndAPls) {
  HlsServer server;
  const auto segs = PackedSegments("detect", "adts", 2);
  ASSERT_GE(segs.size(), 2u);
  // Fixture: /r redirects to a .pls whose entry is a media playlist served
  // as text/plain under a .txt name.
  server.Put("/hidden.txt", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.aac\n#EXTINF:1,\nb.aac\n#EXT-X-ENDLIST\n",
             "text/plain");
  server.Put("/a.aac", segs[0]);
  server.Put("/b.aac", segs[1]);
  ASSERT_NE(server.Start(), 0);
  server.Put("/station.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + server.Url("/hidden.txt") + "\n", "audio/x-scpls");
  server.SetHandler([](const std::string& path, Reply* reply) {
    if (path != "/r") return false;
    reply->status = 302;
    reply->headers = {"Location: /station.pls"};
    return true;
  });
  const uint32_t h = BASS_StreamCreateURL(server.Url("/r").c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode() << " " << BASS_ErrorGetText();
  EXPECT_EQ(server.CountRequests("/a.aac"), 1);
}

TEST_F(EngineHls, TheVariantIsChosenByBandwidthAndNamedInTheHeaders) {
  HlsServer server;
  const auto segs = PackedSegments("variant", "adts", 2);
  ASSERT_GE(segs.size(), 2u);
  const std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/a.aac\n#EXTINF:1,\n/b.aac\n#EXT-X-ENDLIST\n";
  for (const char* p : {"/low.m3u8", "/high.m3u8", "/video.m3u8", "/audio/main.m3u8"}) server.Put(p, media);
  server.Put("/a.aac", segs[0]);
  server.Put("/b.aac", segs[1]);
  // Fixture: audio-only variants at 64 and 128 kbit/s beside a video one,
  // with a session title; and a playlist of video variants whose audio is
  // a rendition.
  server.Put("/master.m3u8",
             "#EXTM3U\n#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Variant FM\"\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nlow.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhigh.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360\nvideo.m3u8\n");
  server.Put("/tv.m3u8",
             "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Main\",DEFAULT=YES,URI=\"audio/main.m3u8\"\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"a\"\n"
             "video.m3u8\n");
  ASSERT_NE(server.Start(), 0);
  const struct {
    const char* list;
    uint32_t limit;
    const char* requested;
    const char* variant;
    const char* bitrate;
  } cases[] = {
      {"/master.m3u8", 0, "/high.m3u8", "x-hls-variant:BANDWIDTH=128000 CODECS=mp4a.40.2 ", "icy-br:128"},
      {"/master.m3u8", 100000, "/low.m3u8", "x-hls-variant:BANDWIDTH=64000 CODECS=mp4a.40.2 ", "icy-br:64"},
      // The video variant's bandwidth says nothing of its audio's.
      {"/tv.m3u8", 0, "/audio/main.m3u8", "x-hls-variant:BANDWIDTH=900000 CODECS=avc1.4d401e,mp4a.40.2 AUDIO=a/Main ",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    BASS_SetConfig(ENGINE_CONFIG_HLS_BANDWIDTH, c.limit);
    const int before = server.CountRequests(c.requested);
    const uint32_t h = BASS_StreamCreateURL(server.Url(c.list).c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetText();
    EXPECT_EQ(server.CountRequests(c.requested), before + 1);
    const auto lines = HeaderLines(h);
    EXPECT_TRUE(Has(lines, std::string(c.variant) + server.Url(c.requested))) << lines.back();
    EXPECT_EQ(Has(lines, "icy-br:"), c.bitrate != nullptr);
    if (c.bitrate) {
      EXPECT_TRUE(Has(lines, c.bitrate));
    }
    EXPECT_EQ(Has(lines, "icy-name:Variant FM"), std::string(c.list) == "/master.m3u8");
    BASS_StreamFree(h);
  }
  EXPECT_EQ(server.CountRequests("/video.m3u8"), 0);
}

// Stop while a playlist or a segment is on its way: the open or the free
// returns at once, whatever the server does.
TEST_F(EngineHls, StopDuringAPlaylistOrASegmentReturnsAtOnce) {
  HlsServer server;
  const auto segs = PackedSegments("stop", "adts", 2);
  ASSERT_GE(segs.size(), 2u);
  // Fixture: the variant's playlist never answers; in the live playlist the
  // third segment never answers; in the other one every reload hangs.
  server.Put("/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nhang.m3u8\n");
  const std::string window = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.aac\n#EXTINF:1,\nb.aac\n#EXTINF:1,\nhang.aac\n";
  server.Put("/seg.m3u8", window);
  server.Put("/a.aac", segs[0]);
  server.Put("/b.aac", segs[1]);
  std::atomic<int> reloads{0};
  server.SetHandler([&](const std::string& path, Reply* reply) {
    if (path == "/reload.m3u8") {
      if (reloads++ == 0) {
        reply->body = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.aac\n";
        return true;
      }
      reply->hang = true;
      return true;
    }
    if (path == "/hang.m3u8" || path == "/hang.aac") {
      reply->hang = true;
      return true;
    }
    return false;
  });
  ASSERT_NE(server.Start(), 0);

  // An open waiting for the variant's playlist.
  BASS_SetConfig(ENGINE_CONFIG_NET_TIMEOUT, 600000);
  auto open = std::async(std::launch::async, [&] {
    BASS_SetThreadOpenTag(7);
    const uint32_t h = BASS_StreamCreateURL(server.Url("/master.m3u8").c_str(), 0, 0, nullptr, nullptr);
    return std::make_pair(h, BASS_ErrorGetCode());
  });
  ASSERT_TRUE(WaitFor([&] { return server.CountRequests("/hang.m3u8") > 0; }));
  BASS_CancelOpens(7);
  ASSERT_EQ(open.wait_for(2s), std::future_status::ready) << "the cancel did not end the playlist's fetch";
  EXPECT_EQ(open.get(), std::make_pair(0u, static_cast<int>(ENGINE_ERROR_CANCELLED)));

  // Streams waiting for a segment, and for a reload.
  for (const char* path : {"/seg.m3u8", "/reload.m3u8"}) {
    SCOPED_TRACE(path);
    const uint32_t h = BASS_StreamCreateURL(server.Url(path).c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetText();
    BASS_ChannelPlay(h, 0);
    ASSERT_TRUE(WaitFor([&] {
      return server.CountRequests("/hang.aac") > 0 || (std::string(path) == "/reload.m3u8" && reloads.load() > 1);
    }));
    auto freed = std::async(std::launch::async, [h] { return BASS_StreamFree(h); });
    ASSERT_EQ(freed.wait_for(2s), std::future_status::ready) << "the free waits for the server";
    EXPECT_NE(freed.get(), 0);
  }
}

// AES-128 as ffmpeg's HLS muxer writes it: a key file over HTTP, and the IV
// from the tag or, without one, from the sequence number (which ffmpeg
// uses when given none; the fixture then drops the IV it writes anyway).
TEST_F(EngineHls, Aes128SegmentsAreDecrypted) {
  for (const bool withIv : {true, false}) {
    SCOPED_TRACE(withIv);
    const std::string name = withIv ? "aes_iv" : "aes_seq";
    const std::string folder = Folder(name);
    const std::string key = "0123456789abcdef";
    {
      FILE* f = std::fopen((folder + "/k.key").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(key.data(), 1, key.size(), f);
      std::fclose(f);
      f = std::fopen((folder + "/info").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, "k.key\n%s/k.key\n%s", folder.c_str(), withIv ? "00112233445566778899aabbccddeeff\n" : "");
      std::fclose(f);
    }
    ASSERT_NE(MakeAudio(name + "/e.m3u8", ToneSource(440, 0.5, 4),
                        "-c:a aac -b:a 128k -f hls -hls_time 1 -start_number 5 -hls_playlist_type vod "
                        "-hls_key_info_file " + folder + "/info -hls_segment_filename " + folder + "/e%d.ts"),
              "");
    std::string list = ReadFile(folder + "/e.m3u8");
    const std::size_t iv = list.find(",IV=0x");
    ASSERT_NE(iv, std::string::npos) << list;
    if (!withIv) list.erase(iv, list.find('\n', iv) - iv);
    HlsServer server(folder);
    server.Put("/e.m3u8", list);
    ASSERT_NE(server.Start(), 0);
    struct Sink {
      std::mutex mutex;
      std::string audio;
      bool ended = false;
    } sink;
    auto proc = +[](const void* data, uint32_t n, void* user) {
      auto* out = static_cast<Sink*>(user);
      std::lock_guard<std::mutex> lock(out->mutex);
      if (data) out->audio.append(static_cast<const char*>(data), n);
      else out->ended = true;
    };
    const uint32_t h = BASS_StreamCreateURL(server.Url("/e.m3u8").c_str(), 0, 0, proc, &sink);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode() << " " << BASS_ErrorGetText();
    BASS_ChannelPlay(h, 0);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(sink.mutex);
      return sink.ended;
    }));
    EXPECT_EQ(server.CountRequests("/k.key"), 1) << "the key is fetched once";
    // Every segment decrypted: the audio is one unbroken run of ADTS frames,
    // four seconds of them.
    std::lock_guard<std::mutex> lock(sink.mutex);
    const auto* p = reinterpret_cast<const uint8_t*>(sink.audio.data());
    const std::size_t n = sink.audio.size();
    std::size_t pos = 0, frames = 0;
    while (pos + 7 <= n && p[pos] == 0xFF && (p[pos + 1] & 0xF0) == 0xF0) {
      const std::size_t length = (std::size_t{p[pos + 3] & 3u} << 11) | (std::size_t{p[pos + 4]} << 3) | (p[pos + 5] >> 5);
      if (length < 7) break;
      pos += length;
      ++frames;
    }
    EXPECT_EQ(pos, n) << "the frames break off at byte " << pos;
    EXPECT_GE(frames, 4u * 44100 / 1024 - 4);
  }
}

}  // namespace
