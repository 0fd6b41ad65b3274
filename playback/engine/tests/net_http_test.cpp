// HttpSource against the loopback test station: what arrives, what is
// refused, and how every fault ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "audio_engine.h"
#include "source.h"
#include "net_test_support.h"
#include "test_platform.h"
#include "test_station.h"

namespace engine {
namespace {

using teststation::StationScript;
using teststation::TestStation;

using nettest::Bytes;
using nettest::Drain;
using nettest::kHang;
using nettest::Open;
using nettest::Opened;

// Null until StationEnvironment::SetUp has run. Config() and the tests dereference it without a
// check, so neither may be used while static objects are still being built.
TestStation* station = nullptr;

// One station serves the whole run. Routes and recorded requests pile up on it, so a test
// registers paths of its own, and counts have to be taken as differences or from the newest entry.
class StationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    station = new TestStation;
    // Start() returns 0 on failure. A fatal failure here makes googletest skip the tests, so none
    // of them runs against a station that isn't listening.
    ASSERT_NE(station->Start(), 0);
  }
  void TearDown() override {
    delete station;
    station = nullptr;
  }
};
// Registration happens during static initialization, before RUN_ALL_TESTS. The variable exists
// just to make the call run; googletest owns the environment and deletes it, so nothing here may.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new StationEnvironment);

// Takes a path on the station, not a URL. Playlist resolving is left at its default, which is off,
// as the refusal test below relies on. Tests about timeouts replace the 5 second limits.
SourceConfig Config(const std::string& path) {
  SourceConfig c;
  c.url = station->Url(path);
  c.connectTimeoutMs = 5000;
  c.stallTimeoutMs = 5000;
  return c;
}

// Polls every 5 ms on the calling thread until the condition holds or kHang has passed. The
// condition is tested before the clock, so one that turns true during the last sleep still counts.
// State that the network thread writes needs its own lock inside the condition.
template <class F>
bool Eventually(F&& condition) {
  auto deadline = std::chrono::steady_clock::now() + kHang;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Matches the whole line exactly, including case and blanks.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using enginetest::DeadPort;

TEST(HttpSource, IcyStreamSplitAnywhereGivesIdenticalAudioAndTitles) {
  const std::string audio = Bytes(6000, 1);
  const std::string t1 = "StreamTitle='Artist - One';", t2 = "StreamTitle='Artist - Two';StreamUrl='';";
  // Sizes of the station's writes. The first set sends single bytes; in the second, 3 and 2 can
  // cut inside a metadata block, while 1000 runs across several 100-byte intervals at once.
  const std::vector<std::vector<std::size_t>> splits = {{1}, {3, 61, 1000, 2}, {}};
  for (std::size_t i = 0; i < splits.size(); ++i) {
    SCOPED_TRACE("split set " + std::to_string(i));
    StationScript s;
    // The icy-metaint header is what the client goes by, while `metaint` below is what the station
    // really inserts. They are set separately and must agree, or audio would be taken for
    // metadata.
    s.headers = {"icy-name:Test Station", "icy-br:128", "content-type:audio/mpeg", "icy-metaint:100"};
    s.body = audio;
    s.loopBody = false;
    s.metaint = 100;
    s.titles = {{0, t1}, {2500, t2}};
    s.repeatTitles = true;  // the same text again must not be reported again
    s.writeSizes = splits[i];
    const std::string path = "/icy" + std::to_string(i);
    station->Route(path, s);

    std::vector<std::string> titles;
    std::string seen;
    SourceConfig c = Config(path);
    // Both callbacks write to locals without a lock, so these are compared only after Ended() is
    // true. They are declared before the source and therefore outlive it, even when an ASSERT
    // leaves the loop early.
    c.onMeta = [&](const std::string& t) { titles.push_back(t); };
    c.onData = [&](const uint8_t* d, std::size_t n) { seen.append(reinterpret_cast<const char*>(d), n); };
    Opened o = Open(c);
    ASSERT_TRUE(o.source);
    const ResponseInfo& r = o.source->Response();
    // The script sets no status line, so the station answers with its default ICY one. The
    // redirect test sets an HTTP line and expects false.
    EXPECT_TRUE(r.icyStatus);
    EXPECT_EQ(r.headers, s.headers);
    EXPECT_EQ(r.contentType, "audio/mpeg");
    EXPECT_EQ(Drain(o.source->Ring()), audio);
    // Polled instead of checked once, because an emptied ring and the ended flag need not show up
    // at the same instant.
    ASSERT_TRUE(Eventually([&] { return o.source->Ended(); }));
    EXPECT_EQ(seen, audio);
    EXPECT_EQ(titles, (std::vector<std::string>{t1, t2}));
    EXPECT_EQ(o.source->MetaText(), t2);
    // 6000 bytes: the metadata blocks and their length bytes never entered the ring.
    EXPECT_EQ(o.source->Ring().TotalWritten(), audio.size());
  }
  std::vector<std::string> requests = station->Requests();
  ASSERT_FALSE(requests.empty());
  // The leading line break pins the match to the start of a header line. Icy-MetaData: 1 is the
  // client's request for titles in the stream; without it a station may leave them out.
  EXPECT_NE(requests.back().find("\r\nIcy-MetaData: 1\r\n"), std::string::npos) << requests.back();
  EXPECT_NE(requests.back().find("\r\nUser-Agent: "), std::string::npos) << requests.back();
}

// A burst larger than the buffer, nobody reading yet: the title behind the
// buffer's worth of audio arrives once the headroom is open, not when the
// decoder has made room.
TEST(HttpSource, TitleBehindAFullBufferArrivesOnceTheHeadroomOpens) {
  const std::string t1 = "StreamTitle='First';", t2 = "StreamTitle='Behind the buffer';";
  StationScript s;
  s.headers = {"icy-br:128", "content-type:audio/mpeg", "icy-metaint:1000"};
  // 60000 bytes are more than the buffer's 32000 but fit into the 64000 of buffer and headroom
  // together, so the rest of the stream can arrive without a reader.
  s.body = Bytes(60000, 4);
  s.loopBody = false;
  s.metaint = 1000;
  // Byte 40000 lies past the 32000 the closed ring takes and before the 64000 it takes once
  // opened. Moving it outside that range would make the test prove nothing.
  s.titles = {{0, t1}, {40000, t2}};
  station->Route("/behind", s);
  std::mutex mutex;
  std::vector<std::string> titles;
  SourceConfig c = Config("/behind");
  c.bufferMs = 2000;    // 32000 bytes at 128 kbit/s
  c.headroomMs = 2000;  // as many again
  c.stallTimeoutMs = 60000;
  // Here the titles are read while the stream is still running, hence the mutex, and hence `seen`
  // returns a copy made under the lock.
  c.onMeta = [&](const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex);
    titles.push_back(t);
  };
  auto seen = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return titles;
  };
  Opened o = Open(c);
  ASSERT_TRUE(o.source);
  ByteRing& ring = o.source->Ring();
  // The pause starts only when the ring is full. A title that wrongly slips past the full ring
  // then has 300 ms to show up before the list is checked.
  ASSERT_TRUE(Eventually([&] { return ring.Available() == ring.Capacity(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(seen(), std::vector<std::string>{t1});
  ring.OpenHeadroom();
  EXPECT_TRUE(Eventually([&] { return seen().size() == 2; }));
  EXPECT_EQ(seen(), (std::vector<std::string>{t1, t2}));
  // Capacity() stays at the buffer's size; the headroom isn't counted even when it is open and in
  // use.
  EXPECT_EQ(ring.Capacity(), 32000u);
  EXPECT_EQ(Drain(ring), s.body);
}

// The first hop redirects to a bare path and the second to a full URL, so both forms of the target
// get followed in one chain.
TEST(HttpSource, RedirectsKeepOnlyTheFinalHeaders) {
  StationScript final;
  final.statusLine = "HTTP/1.1 200 OK";
  final.headers = {"Content-Type: audio/ogg; codecs=vorbis", "X-Final: yes"};
  final.body = Bytes(3000, 2);
  final.loopBody = false;
  station->Route("/final", final);
  StationScript hop;
  hop.redirectTo = "/hop2";
  station->Route("/hop1", hop);
  hop.redirectTo = station->Url("/final");
  station->Route("/hop2", hop);

  Opened o = Open(Config("/hop1"));
  ASSERT_TRUE(o.source);
  const ResponseInfo& r = o.source->Response();
  EXPECT_FALSE(r.icyStatus);
  // Comparing the whole list shows that no header of the two hops was carried over into the final
  // response.
  EXPECT_EQ(r.headers, final.headers);
  EXPECT_EQ(r.contentType, "audio/ogg");  // parameters dropped
  EXPECT_EQ(r.finalUrl, station->Url("/final"));
  EXPECT_EQ(Drain(o.source->Ring()), final.body);
}

// Header values are the station's bytes: blanks after the colon or at the
// end stay; only the line end goes.
TEST(HttpSource, HeaderLinesAreKeptAsReceived) {
  StationScript s;
  // icy-name appears three times with different blanks. The list comparison below also shows that
  // repeated names are neither merged nor reordered.
  s.headers = {"content-type:audio/mpeg", "icy-name:Jazz FM", "icy-name: Jazz FM", "icy-name:  Jazz\tFM \t",
               "icy-br: 128 "};
  s.body = Bytes(100, 11);
  s.loopBody = false;
  station->Route("/header-blanks", s);
  Opened o = Open(Config("/header-blanks"));
  ASSERT_TRUE(o.source);
  EXPECT_EQ(o.source->Response().headers, s.headers);
  EXPECT_EQ(o.source->Response().contentType, "audio/mpeg");
}

// Each case gets a route of its own and must end with no source and one exact error code. The
// codes separate a bad status, an answer that isn't audio, and a broken or unsupported protocol.
TEST(HttpSource, RefusedResponsesFailWithTheirCode) {
  StationScript ok;  // a good stream, the target of redirects
  ok.headers = {"content-type:audio/mpeg"};
  ok.body = Bytes(100, 3);
  station->Route("/err-good", ok);

  struct Case {
    const char* name;
    StationScript script;
    int error;
  };
  // Starts from a script that would open as audio, and `edit` then spoils it, so the failure comes
  // from the edit and not from the rest of the script.
  auto make = [](auto edit) {
    StationScript s;
    s.headers = {"content-type:audio/mpeg"};
    s.body = Bytes(100, 4);
    edit(s);
    return s;
  };
  // The name also forms the path: "redirect loop" becomes /err-redirect-loop, which is the very
  // target that case redirects to. Renaming it without changing the target would break the loop.
  std::vector<Case> cases = {
      {"not found", make([](StationScript& s) { s.statusLine = "HTTP/1.1 404 Not Found"; s.headers = {"Content-Type: text/html"}; }),
       ENGINE_ERROR_HTTP_STATUS},
      {"icy full", make([](StationScript& s) { s.statusLine = "ICY 401 Service Unavailable"; }), ENGINE_ERROR_HTTP_STATUS},
      {"html page", make([](StationScript& s) {
         // The status is a success, so the refusal has to come from what was sent, and the code is
         // NOT_AUDIO instead of HTTP_STATUS.
         s.statusLine = "HTTP/1.0 200 OK";
         s.headers = {"Content-Type: text/html; charset=utf-8"};
         s.body = "<html><body>Welcome</body></html>";
         s.loopBody = false;
       }),
       ENGINE_ERROR_NOT_AUDIO},
      {"redirect without location", make([](StationScript& s) { s.statusLine = "HTTP/1.1 302 Found"; }),
       ENGINE_ERROR_HTTP_STATUS},
      {"garbage status line", make([](StationScript& s) { s.statusLine = "\x01\x02garbage"; }), ENGINE_ERROR_PROTOCOL},
      {"endless headers", make([](StationScript& s) { s.endlessHeaders = true; }), ENGINE_ERROR_PROTOCOL},
      {"one header line of 1 MiB", make([](StationScript& s) { s.headers.push_back("x-big:" + std::string(1 << 20, 'a')); }),
       ENGINE_ERROR_PROTOCOL},
      {"redirect to ftp", make([](StationScript& s) { s.redirectTo = "ftp://127.0.0.1/x"; }), ENGINE_ERROR_PROTOCOL},
      {"redirect loop", make([](StationScript& s) { s.redirectTo = "/err-redirect-loop"; }), ENGINE_ERROR_PROTOCOL},
      {"playlist while playlists are off", make([](StationScript& s) {
         // The entry names a stream that does open, so a client that resolved the list here would
         // succeed and the case would fail.
         s.headers = {"content-type:audio/x-scpls"};
         s.body = "[playlist]\nFile1=/err-good\n";
         s.loopBody = false;
       }),
       ENGINE_ERROR_NOT_AUDIO},
      {"hls while playlists are off", make([](StationScript& s) {
         // With resolving switched on, an HLS list gives ENGINE_ERROR_HLS instead, as the playlist
         // test shows.
         s.headers = {"content-type:application/vnd.apple.mpegurl"};
         s.body = "#EXTM3U\n#EXT-X-VERSION:3\n";
         s.loopBody = false;
       }),
       ENGINE_ERROR_NOT_AUDIO},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/err-" + std::string(c.name);
    std::replace(path.begin(), path.end(), ' ', '-');
    station->Route(path, c.script);
    Opened o = Open(Config(path));
    EXPECT_EQ(o.source, nullptr);
    EXPECT_EQ(o.error, c.error);
  }
  // Redirects beyond the limit fail; within it they are followed.
  StationScript hop;
  // Routes /chain0 to /chain8 each point to the next, and /chain9 is the stream. Starting at
  // /chain0 takes 9 redirects and at /chain1 takes 8, which puts the limit at exactly 8.
  for (int i = 0; i < 9; ++i) {
    hop.redirectTo = "/chain" + std::to_string(i + 1);
    station->Route("/chain" + std::to_string(i), hop);
  }
  station->Route("/chain9", ok);
  EXPECT_EQ(Open(Config("/chain0")).error, ENGINE_ERROR_PROTOCOL);  // 9 redirects
  EXPECT_EQ(Open(Config("/chain1")).error, ENGINE_OK);              // 8 redirects

  // Config() just supplies the timeouts here. An unsupported scheme counts as a protocol error,
  // the same as when a redirect leads to it, while an empty URL is a caller's mistake and gives
  // PARAM.
  SourceConfig bad = Config("/");
  bad.url = "ftp://127.0.0.1/x";
  EXPECT_EQ(Open(bad).error, ENGINE_ERROR_PROTOCOL);
  bad.url = "";
  EXPECT_EQ(Open(bad).error, ENGINE_ERROR_PARAM);
}

// A header that lies or makes no sense: no stripping, every byte is audio.
TEST(HttpSource, OddMetaIntPassesEverythingThrough) {
  const std::string audio = Bytes(5000, 5);
  // Null means the header is left out. The last two values don't fit into 32 bits.
  const char* values[] = {nullptr, "0", "-8192", "abc", "99999999999", "4294967296"};
  int i = 0;
  for (const char* v : values) {
    SCOPED_TRACE(v ? v : "(missing)");
    // The script inserts no metadata, so a client that believed one of these values would cut
    // audio bytes out and the comparison with the full body would fail.
    StationScript s;
    s.headers = {"content-type:audio/mpeg"};
    if (v) s.headers.push_back(std::string("icy-metaint:") + v);
    s.body = audio;
    s.loopBody = false;
    std::string path = "/metaint" + std::to_string(i++);
    station->Route(path, s);
    Opened o = Open(Config(path));
    ASSERT_TRUE(o.source);
    EXPECT_EQ(Drain(o.source->Ring()), audio);
    EXPECT_EQ(o.source->MetaText(), "");
  }
}

TEST(HttpSource, MetaBlockWithoutTerminatorGivesTheWholeBlock) {
  StationScript s;
  s.headers = {"content-type:audio/aacp", "icy-metaint:50"};
  s.body = Bytes(1000, 11);
  s.loopBody = false;
  s.metaint = 50;
  // Exactly four 16-byte units and no NUL: the text runs to the block's end.
  s.rawMetaBlock = "StreamTitle='" + std::string(49, 'x') + "';";
  ASSERT_EQ(s.rawMetaBlock.size(), 64u);
  // Seven divides neither the 50 audio bytes nor the 65 of a block with its length byte, so the
  // cuts keep moving through both.
  s.writeSizes = {7};
  station->Route("/raw-meta", s);
  int calls = 0;
  SourceConfig c = Config("/raw-meta");
  c.onMeta = [&](const std::string&) { ++calls; };
  Opened o = Open(c);
  ASSERT_TRUE(o.source);
  EXPECT_EQ(Drain(o.source->Ring()), s.body);
  EXPECT_EQ(o.source->MetaText(), s.rawMetaBlock);
  EXPECT_EQ(calls, 1);  // twenty identical blocks, one change
}

// The proxy option, and the environment's proxy when the option is empty.
// The station plays the proxy: it sees the absolute URL as the path.
TEST(HttpSource, GoesThroughTheProxy) {
  // Names under .invalid never resolve, so an open that succeeds must have gone through the proxy.
  StationScript s;
  s.headers = {"content-type:audio/mpeg"};
  s.body = Bytes(500, 12);
  s.loopBody = false;
  station->Route("http://proxied.invalid/live", s);
  SourceConfig c = Config("/");
  c.url = "http://proxied.invalid/live";
  // The option comes first. The config is shared by both passes, so the second has to clear the
  // option before the environment can take effect.
  for (bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "environment" : "option");
    if (fromEnvironment) {
      c.proxy.clear();
      enginetest::SetEnv("http_proxy", station->Url("").c_str());
    } else {
      // The option is given as host and port without a scheme, the environment variable as a URL.
      c.proxy = "127.0.0.1:" + std::to_string(station->Port());
    }
    Opened o = Open(c);
    // Removed right after the open and before the ASSERT, which would leave the function on
    // failure and let the variable affect later tests.
    if (fromEnvironment) enginetest::UnsetEnv("http_proxy");
    ASSERT_TRUE(o.source) << o.error;
    EXPECT_EQ(Drain(o.source->Ring()), s.body);
    // A rfind from position 0 that returns 0 is a starts-with test. The absolute URL in the
    // request line is the form a client uses towards a proxy.
    EXPECT_EQ(station->Requests().back().rfind("GET http://proxied.invalid/live ", 0), 0u);
  }
}

// Capacity is bit rate times buffer time, held between 16384 and 4194304 bytes. 320 kbit/s is
// 40000 bytes per second, so 5 s give 200000, and 600 s would give 24000000 and are cut to the
// upper limit. Without a usable rate 128 kbit/s is assumed: 16000 bytes per second give 80000 for
// 5 s. Of "128,128" the first number counts.
TEST(HttpSource, RingCapacityFollowsBitRate) {
  struct Case {
    const char* bitrate;
    int bufferMs;
    std::size_t capacity;
  } cases[] = {
      {"icy-br:320", 5000, 200000}, {nullptr, 5000, 80000},        {"icy-br:128,128", 2000, 32000},
      {"icy-br:8", 1000, 16384},    {"icy-br:320", 600000, 4194304}, {"icy-br:junk", 1000, 16384},
  };
  int i = 0;
  for (const auto& c : cases) {
    StationScript s;
    s.headers = {"content-type:audio/mpeg"};
    if (c.bitrate) s.headers.emplace_back(c.bitrate);
    s.body = Bytes(10, 6);
    s.loopBody = false;
    std::string path = "/cap" + std::to_string(i++);
    station->Route(path, s);
    SourceConfig cfg = Config(path);
    cfg.bufferMs = c.bufferMs;
    Opened o = Open(cfg);
    ASSERT_TRUE(o.source);
    EXPECT_EQ(o.source->Ring().Capacity(), c.capacity) << (c.bitrate ? c.bitrate : "none") << " " << c.bufferMs;
  }
}

TEST(HttpSource, PlaylistsResolveToTheFirstEntryThatOpens) {
  StationScript audio;
  audio.headers = {"content-type:audio/mpeg", "icy-name:Resolved"};
  audio.body = Bytes(2000, 7);
  audio.loopBody = false;
  station->Route("/pl-audio", audio);

  // A null type leaves the Content-Type header out, so the client must recognize the playlist by
  // other signs.
  auto list = [](const char* type, std::string body) {
    StationScript s;
    s.statusLine = "HTTP/1.1 200 OK";
    if (type) s.headers = {std::string("Content-Type: ") + type};
    s.body = std::move(body);
    s.loopBody = false;
    return s;
  };
  // Nothing listens on this port, so the entry fails at connecting and the client has to move on
  // to the next one.
  const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/gone";
  // The entry count is wrong, number 2 is missing, the keys differ in case, one entry is dead and
  // one has an unsupported scheme. File4 must still be reached.
  station->Route("/pl/station.pls", list("audio/x-scpls", "[playlist]\nNumberOfEntries=1\nFile1=" + dead +
                                                              "\nfile3=ftp://x/\nFILE4=" + station->Url("/pl-audio") + "\n"));
  // Neither the type nor the path says playlist, and the text begins with a byte order mark and
  // has CRLF line ends. Seen from /pl/relative, ../pl-audio resolves to /pl-audio.
  station->Route("/pl/relative", list("text/plain", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,x\r\n../pl-audio\r\n"));
  // No type and no #EXTM3U line. Its entry is a playlist again, so this case passes through two
  // levels.
  station->Route("/pl/bare.m3u", list(nullptr, "/pl/relative\n"));
  // Three playlist levels are followed, a fourth is not.
  station->Route("/pl/n1.m3u", list("audio/x-mpegurl", "n2.m3u\n"));
  station->Route("/pl/n2.m3u", list("audio/x-mpegurl", "n3.m3u\n"));
  station->Route("/pl/n3.m3u", list("audio/x-mpegurl", "/pl-audio\n"));
  // Put in front of n1, n2 and n3, this list makes the stream sit behind a fourth playlist. It
  // fails although n1 by itself opens.
  station->Route("/pl/d0.m3u", list("audio/x-mpegurl", "n1.m3u\n"));
  station->Route("/pl/hls.m3u8", list("application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.ts\n"));
  station->Route("/pl/empty.pls", list("audio/x-scpls", "[playlist]\nNumberOfEntries=0\n"));
  // When no entry opens, the error is that of the playlist and not the CONNECT error of the entry.
  station->Route("/pl/alldead.m3u", list("audio/x-mpegurl", dead + "\n"));
  // Over 70 KiB of padding comes before the one good entry. A list this long is refused, even
  // though the entry would open.
  std::string huge = "#EXTM3U\n";
  while (huge.size() <= 70 * 1024) huge += "#EXTINF:-1,padding padding padding padding\n";
  station->Route("/pl/huge.m3u", list("audio/x-mpegurl", huge + "/pl-audio\n"));

  struct Case {
    const char* path;
    int error;
  } cases[] = {
      {"/pl/station.pls", ENGINE_OK},          {"/pl/relative", ENGINE_OK},
      {"/pl/bare.m3u", ENGINE_OK},             {"/pl/n1.m3u", ENGINE_OK},
      {"/pl/d0.m3u", ENGINE_ERROR_PLAYLIST},   {"/pl/hls.m3u8", ENGINE_ERROR_HLS},
      {"/pl/empty.pls", ENGINE_ERROR_PLAYLIST}, {"/pl/alldead.m3u", ENGINE_ERROR_PLAYLIST},
      {"/pl/huge.m3u", ENGINE_ERROR_PLAYLIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SourceConfig cfg = Config(c.path);
    cfg.resolvePlaylists = true;
    cfg.connectTimeoutMs = 2000;
    Opened o = Open(cfg);
    ASSERT_EQ(o.error, c.error);
    // The expected failures end here, as they have no source to look at.
    if (!o.source) continue;
    // The final URL is the stream's own, not the address of the playlist that led to it.
    EXPECT_EQ(o.source->Response().finalUrl, station->Url("/pl-audio"));
    EXPECT_TRUE(HasLine(o.source->Response().headers, "icy-name:Resolved"));
    EXPECT_EQ(Drain(o.source->Ring()), audio.body);
  }
}

// A playlist whose entries are all that playlist again: the open tries a
// bounded number of entries in all and fails, instead of working through
// every entry at every level.
TEST(HttpSourceFaults, SelfReferencingPlaylistEndsByItself) {
  StationScript s;
  s.statusLine = "HTTP/1.1 200 OK";
  s.headers = {"Content-Type: audio/x-mpegurl"};
  // The relative name resolves to /pl/self.m3u again. Without a bound, 40 entries per level would
  // grow to 1600 and then 64000 opens.
  for (int i = 0; i < 40; ++i) s.body += "self.m3u\n";
  s.loopBody = false;
  station->Route("/pl/self.m3u", s);
  SourceConfig cfg = Config("/pl/self.m3u");
  cfg.resolvePlaylists = true;
  // The station counts connections over the whole run, so only the difference belongs to this
  // open.
  const int before = station->Connections();
  auto cancel = std::make_shared<CancelToken>();
  // Run on another thread so that a hang becomes a failed check. get() would block on a hung open,
  // which is why the token is cancelled first; an open that has already returned keeps its result.
  auto opened = std::async(std::launch::async, [&] { return Open(cfg, cancel); });
  const bool ended = opened.wait_for(kHang) == std::future_status::ready;
  cancel->Cancel();  // only when it hangs
  const Opened o = opened.get();
  EXPECT_TRUE(ended);
  EXPECT_EQ(o.error, ENGINE_ERROR_PLAYLIST);
  EXPECT_LE(station->Connections() - before, 64);
}

// A refused connection and a name that doesn't resolve both count as CONNECT. A server that
// accepts and then says nothing counts as TIMEOUT.
TEST(HttpSourceFaults, UnreachableOrSilentServersFailInBoundedTime) {
  SourceConfig c = Config("/");
  c.url = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/";
  EXPECT_EQ(Open(c).error, ENGINE_ERROR_CONNECT);
  c.url = "http://nonexistent.invalid/stream";
  EXPECT_EQ(Open(c).error, ENGINE_ERROR_CONNECT);

  StationScript silent;
  silent.neverAnswer = true;
  station->Route("/silent", silent);
  c = Config("/silent");
  // The connect timeout covers the wait for the response too, not just the TCP connection, which
  // this station does accept.
  c.connectTimeoutMs = 500;
  EXPECT_EQ(Open(c).error, ENGINE_ERROR_TIMEOUT);

  // Headers of an untyped response, then nothing: no way to tell audio
  // from a page, so the open times out too.
  StationScript mute;
  mute.headers = {"icy-name:Mute"};
  mute.stallAfter = 0;
  station->Route("/untyped-mute", mute);
  c = Config("/untyped-mute");
  c.connectTimeoutMs = 500;
  EXPECT_EQ(Open(c).error, ENGINE_ERROR_TIMEOUT);
}

TEST(HttpSourceFaults, StreamsThatBreakOffEndWithARingClosed) {
  // The same checks run over TLS in the https tests. The helper gets Config as a function that
  // turns a path into a source configuration.
  nettest::ExpectBreakOffsEndWithTheRingClosed(*station, Config);
}

TEST(HttpSourceFaults, CancelEndsAnOpenThatIsStillWaiting) {
  StationScript silent;
  silent.neverAnswer = true;
  station->Route("/cancel-silent", silent);
  for (bool early : {false, true}) {
    SCOPED_TRACE(early ? "cancelled before the open" : "cancelled while connecting");
    auto cancel = std::make_shared<CancelToken>();
    if (early) cancel->Cancel();
    SourceConfig c = Config("/cancel-silent");
    // Ten minutes, so that the timeout, which would give another error code, doesn't end the open
    // in place of the cancel.
    c.connectTimeoutMs = 600000;
    auto open = std::async(std::launch::async, [&] { return Open(c, cancel); });
    if (!early) {
      // A timeout is the wanted result here: it shows the open is still waiting when the cancel
      // comes.
      ASSERT_EQ(open.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
      cancel->Cancel();
    }
    // Waiting with a limit before get() turns a cancel that is ignored into a failure instead of a
    // stuck test.
    ASSERT_EQ(open.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(open.get().error, ENGINE_ERROR_CANCELLED);
  }
}

// Nobody reads: the network thread waits on the full ring, and must still
// come back for a cancel, and for the destructor.
TEST(HttpSourceFaults, FullRingWaitEndsOnCancelAndOnDestruction) {
  StationScript s;
  s.headers = {"content-type:audio/mpeg"};
  // The body repeats, as loopBody isn't switched off. The smallest ring holds 16384 bytes, so
  // these 4096 must come at least four times to fill it.
  s.body = Bytes(4096, 10);
  station->Route("/full", s);
  for (bool viaCancel : {true, false}) {
    SCOPED_TRACE(viaCancel ? "cancel" : "destructor");
    auto cancel = std::make_shared<CancelToken>();
    SourceConfig c = Config("/full");
    c.bufferMs = 1;  // the smallest ring
    c.stallTimeoutMs = 100;  // waiting on a full ring is no stall
    Opened o = Open(c, cancel);
    ASSERT_TRUE(o.source);
    ByteRing& ring = o.source->Ring();
    ASSERT_TRUE(Eventually([&] { return ring.Available() == ring.Capacity(); }));
    // Three times the stall timeout. If waiting for room counted as a stall, the source would have
    // ended by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(o.source->Ended());
    if (viaCancel) {
      cancel->Cancel();
      EXPECT_TRUE(Eventually([&] { return o.source->Ended(); }));
      EXPECT_TRUE(ring.Closed());
    }
    // In the second pass this runs while the network thread still waits for room, so the
    // destructor itself has to wake it. A separate thread lets a hang show up as a failed wait.
    // `ring` refers into the source and must not be used afterwards.
    auto destroy = std::async(std::launch::async, [&] { o.source.reset(); });
    EXPECT_EQ(destroy.wait_for(kHang), std::future_status::ready);
  }
}

}  // namespace
}  // namespace engine
