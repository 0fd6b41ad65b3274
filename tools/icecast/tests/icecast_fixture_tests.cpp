/*
 * Runs a real Icecast server and checks its response headers, title changes and cleanup through a
 * bare socket client. Two tests share one server, started on first use and stopped after the last
 * test; the third owns its server because it checks what Stop leaves behind. The shared mounts are
 * not removed between tests, so a new test there needs a mount name of its own. A mount must be
 * live before a listener connects, and a listener must be connected before the title change it
 * waits for.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "icecast_server.h"

namespace {

using icecastfixture::Codec;
using icecastfixture::IcecastServer;
using Clock = std::chrono::steady_clock;

// The shared server of this binary.
IcecastServer& Server() {
  // The object is never deleted, so no destructor runs at exit and the environment's TearDown has
  // to call Stop. A failed start is reported in the test that first asks for the server, and the
  // object is returned all the same.
  static IcecastServer* server = [] {
    auto* s = new IcecastServer;
    std::string error;
    if (!s->Start(&error)) ADD_FAILURE() << "Start: " << error;
    return s;
  }();
  return *server;
}

class ServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Server().Stop(); }
};
// The initializer registers the environment before main runs the tests; GoogleTest takes ownership
// of it.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// A minimal listener: one GET on a raw socket, the header block, then the
// body with ICY metadata blocks taken out when the server sends metaint.
class Listener {
 public:
  // A constructor has no result to return, so every early exit leaves headers_ empty. Tests read
  // an empty Headers() as "refused or no complete response".
  Listener(uint16_t port, const std::string& mount, bool wantMeta) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return;
    // HTTP/1.0 keeps the body free of chunked coding, whose size lines would upset the metadata
    // counting.
    std::string request = "GET /" + mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                          (wantMeta ? "Icy-MetaData: 1\r\n" : "") + "\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) return;
    // The size limit ends the loop when a peer keeps sending without a blank line.
    while (raw_.find("\r\n\r\n") == std::string::npos && raw_.size() < 65536) {
      if (!Fill()) return;
    }
    size_t end = raw_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    // Keeps the CRLF of the last header line, which Header needs to find the value's end. The
    // erase then drops the blank line too, so raw_ starts at the first body byte.
    headers_ = raw_.substr(0, end + 2);
    raw_.erase(0, end + 4);
    std::string metaint = Header("icy-metaint");
    metaint_ = metaint.empty() ? 0 : std::stoul(metaint);
    untilMeta_ = metaint_;
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }

  const std::string& Headers() const { return headers_; }
  // The value of a header line ("name:value"), "" when absent.
  std::string Header(const std::string& name) const {
    // The leading CRLF ties the name to a line start, so "br" does not match inside "icy-br". The
    // match is case-sensitive.
    std::string key = "\r\n" + name + ":";
    size_t at = headers_.find(key);
    if (at == std::string::npos) return "";
    size_t start = headers_.find_first_not_of(' ', at + key.size());
    return headers_.substr(start, headers_.find("\r\n", start) - start);
  }

  // Reads until `needle` shows up in a metadata text (or, without metaint,
  // in the audio bytes), for at most timeoutMs. Returns whether it did.
  bool ReadUntil(const std::string& needle, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // The position in the stream outlives the call: untilMeta_ counts the audio bytes left
      // before the next length byte. With a metaint of 16000, a 5000-byte read leaves 11000. After
      // a hit, unread bytes stay in raw_ for the next call.
      while (!raw_.empty()) {
        if (metaint_ == 0) {
          audio_ += raw_;
          raw_.clear();
          if (audio_.find(needle) != std::string::npos) return true;
          // Keeps the last needle.size() bytes, enough to find a needle split over two reads. For
          // a 10-byte needle, anything above 20 bytes is cut to the last 10.
          if (audio_.size() > 2 * needle.size()) audio_.erase(0, audio_.size() - needle.size());
        } else if (untilMeta_ > 0) {
          size_t take = std::min(untilMeta_, raw_.size());
          raw_.erase(0, take);
          untilMeta_ -= take;
        } else {
          // The length byte counts units of 16, so 3 announces 48 bytes of zero-padded text. A 0
          // means an empty block, which resets the counter but is not recorded.
          size_t length = 16u * static_cast<unsigned char>(raw_[0]);
          // An incomplete block stays in raw_ untouched; the break leaves the inner loop so that
          // Fill can fetch the rest.
          if (raw_.size() < 1 + length) break;
          std::string text = raw_.substr(1, length);
          text = text.substr(0, text.find('\0'));
          if (!text.empty()) metadata_.push_back(text);
          raw_.erase(0, 1 + length);
          untilMeta_ = metaint_;
          if (text.find(needle) != std::string::npos) return true;
        }
      }
      // The deadline is checked only between reads, and Fill may wait 5 s, so a call can overrun
      // timeoutMs by about that much.
      if (Clock::now() >= deadline) return false;
      if (!Fill()) return false;
    }
  }
  const std::vector<std::string>& Metadata() const { return metadata_; }

 private:
  // Silence for 5 s, a closed connection and an error all give false; callers cannot tell them
  // apart.
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    char buf[8192];
    ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    raw_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string raw_;
  std::string headers_;
  std::string audio_;
  size_t metaint_ = 0;
  size_t untilMeta_ = 0;
  std::vector<std::string> metadata_;
};

TEST(IcecastFixture, Mp3MountAnnouncesItselfAndCarriesTitleChanges) {
  IcecastServer& ice = Server();
  std::string error;
  // Mount names appear with and without the slash on purpose of coverage: both spellings must
  // reach the same mount.
  ASSERT_TRUE(ice.AddMount("/mp3", Codec::Mp3, 440, "Fixture FM", &error)) << error;
  ASSERT_TRUE(ice.WaitMountLive("mp3", 15000));
  EXPECT_EQ(ice.Url("/mp3"), "http://127.0.0.1:" + std::to_string(ice.Port()) + "/mp3");

  Listener listener(ice.Port(), "mp3", true);
  EXPECT_EQ(listener.Headers().rfind("HTTP/1.0 200", 0), 0u) << listener.Headers();
  EXPECT_EQ(listener.Header("Content-Type"), "audio/mpeg");
  EXPECT_EQ(listener.Header("icy-name"), "Fixture FM");
  EXPECT_EQ(listener.Header("icy-br"), "128");
  ASSERT_NE(listener.Header("icy-metaint"), "") << listener.Headers();

  // Characters that must be percent-encoded reach the listener unchanged.
  const std::string first = "Artist & Band - Song?=100% \xC3\xBC/#";
  ASSERT_TRUE(ice.SetTitle("mp3", first));
  EXPECT_TRUE(listener.ReadUntil("StreamTitle='" + first + "';", 15000));
  ASSERT_TRUE(ice.SetTitle("/mp3", "Second Song"));
  EXPECT_TRUE(listener.ReadUntil("StreamTitle='Second Song';", 15000));
  EXPECT_FALSE(ice.SetTitle("no-such-mount", "x"));
}

TEST(IcecastFixture, EveryCodecGoesLiveWithWhatItAnnounces) {
  struct Row {
    const char* mount;
    Codec codec;
    const char* contentType;
    const char* br;      // icy-br, "" = none
    bool metaint;        // in-band ICY metadata offered
    bool titleAccepted;  // the admin API takes a title
  };
  const Row rows[] = {
      {"aac", Codec::Aac, "audio/aac", "128", true, true},
      {"vorbis", Codec::Vorbis, "application/ogg", "128", false, true},
      {"opus", Codec::Opus, "audio/ogg", "128", false, false},
      {"flac", Codec::Flac, "audio/ogg", "", false, false},
  };
  IcecastServer& ice = Server();
  std::string error;
  for (const Row& row : rows) {
    ASSERT_TRUE(ice.AddMount(row.mount, row.codec, 1000, std::string("Station ") + row.mount,
                             &error))
        << error;
  }
  // All listeners first, then all titles: the mounts run side by side.
  std::vector<std::unique_ptr<Listener>> listeners;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mount);
    ASSERT_TRUE(ice.WaitMountLive(row.mount, 15000));
    // Metadata is requested from every mount, so a missing icy-metaint is the server's choice. The
    // index in listeners must match the one in rows, as the last loop pairs them.
    listeners.push_back(std::make_unique<Listener>(ice.Port(), row.mount, true));
    const Listener& listener = *listeners.back();
    EXPECT_EQ(listener.Header("Content-Type"), row.contentType);
    EXPECT_EQ(listener.Header("icy-name"), std::string("Station ") + row.mount);
    EXPECT_EQ(listener.Header("icy-br"), row.br);
    EXPECT_EQ(!listener.Header("icy-metaint").empty(), row.metaint);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mount);
    EXPECT_EQ(ice.SetTitle(row.mount, std::string("Title on ") + row.mount), row.titleAccepted);
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.mount);
    // Waiting for a refused title would only use up the timeout.
    if (!row.titleAccepted) continue;
    // ICY mounts: the next metadata block; Vorbis: a chained stream's comments.
    std::string title = std::string("Title on ") + row.mount;
    EXPECT_TRUE(listeners[i]->ReadUntil(
        row.metaint ? "StreamTitle='" + title + "';" : "title=" + title, 15000));
  }
}

TEST(IcecastFixture, StopEndsEveryProcessAndRemovesItsFolder) {
  IcecastServer ice;
  std::string error;
  EXPECT_FALSE(ice.AddMount("early", Codec::Mp3, 440, "x", &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(ice.Start(&error)) << error;
  EXPECT_FALSE(ice.Start(&error));
  EXPECT_FALSE(ice.AddMount("bad mount", Codec::Mp3, 440, "x", &error));
  ASSERT_TRUE(ice.AddMount("a", Codec::Mp3, 440, "A", &error)) << error;
  ASSERT_TRUE(ice.AddMount("b", Codec::Mp3, 880, "B", &error)) << error;
  ASSERT_TRUE(ice.WaitMountLive("a", 15000));
  ASSERT_TRUE(ice.WaitMountLive("b", 15000));
  EXPECT_FALSE(ice.AddMount("a", Codec::Mp3, 440, "A", &error));

  // A removed mount's source is gone: Icecast stops serving it.
  ASSERT_TRUE(ice.RemoveMount("b"));
  EXPECT_FALSE(ice.WaitMountLive("b", 100));
  bool gone = false;
  // The mount may linger for a moment, so up to 100 fresh connections probe it, 50 ms apart. An
  // empty response counts as gone too.
  for (int i = 0; i < 100 && !gone; ++i) {
    Listener probe(ice.Port(), "b", false);
    gone = probe.Headers().rfind("HTTP/1.0 200", 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);

  // The ids, folder and port are taken before Stop, since the checks after it need the running
  // server's values.
  std::vector<pid_t> pids = ice.ProcessIds();
  ASSERT_EQ(pids.size(), 2u);  // icecast2 and the feeder of "a"
  std::string folder = ice.Folder();
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  uint16_t port = ice.Port();

  ice.Stop();
  for (pid_t pid : pids) {
    errno = 0;
    // Signal 0 delivers nothing and only tests whether the process exists. A zombie still counts
    // as existing, so Stop must also have reaped its children.
    EXPECT_EQ(kill(pid, 0), -1) << "process " << pid << " still exists";
    EXPECT_EQ(errno, ESRCH);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(ice.ProcessIds().empty());
  Listener refused(port, "a", false);
  EXPECT_EQ(refused.Headers(), "");
  ice.Stop();  // twice is harmless
}

}  // namespace
