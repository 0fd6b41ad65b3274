// A real Icecast 2 server for tests: `icecast2` on 127.0.0.1 and a free
// port, with its own configuration, logs and random passwords in a fresh
// temporary folder, and mounts fed by `ffmpeg -re` from generated sine
// tones. Titles change through Icecast's admin metadata API.
//
// Usage (one server per test binary, e.g. from a gtest Environment):
//   icecastfixture::IcecastServer ice;
//   std::string error;
//   if (!ice.Start(&error)) FAIL() << error;
//   ice.AddMount("mp3", icecastfixture::Codec::Mp3, 440, "Test FM", &error);
//   ice.WaitMountLive("mp3", 10000);
//   ice.SetTitle("mp3", "Artist - Song");
//   ... open ice.Url("mp3") ...
//   ice.Stop();                                // also done by the destructor
//
// What listeners get (Icecast 2.4.4 with Debian 12's ffmpeg):
// - Every mount answers "HTTP/1.0 200 OK" with Content-Type (below),
//   icy-name (the station name), icy-pub:0, icy-description, and icy-br
//   for the codecs with a nominal bit rate (all but Flac). A request with
//   "Icy-MetaData: 1" gets icy-metaint:16000 and in-band metadata on the
//   Mp3 and Aac mounts only; Ogg mounts carry no ICY metadata.
// - SetTitle works on Mp3 and Aac (the next metadata block carries
//   "StreamTitle='<title>';", the title's bytes as sent, quotes not
//   escaped) and on Vorbis (Icecast starts a new chained Ogg stream whose
//   comment header has "title=<title>"). Icecast refuses title updates on
//   Opus and Flac mounts: SetTitle returns false there.
// - Until the first SetTitle the ICY metadata text is "StreamTitle='';".
// - A new listener first gets a burst of up to 64 KiB of what the source
//   sent so far, then the live rate: a mount that went live a moment ago
//   has little to burst (128 kbit/s is 16000 bytes a second).
// - The tone is a sine of amplitude 1/8 (about -18 dBFS), both channels.
//
// Processes: icecast2 and each ffmpeg run in their own process group, with
// SIGKILL as parent-death signal, so nothing outlives a crashed test. The
// signal fires when the thread that started them ends: call Start and
// AddMount from a thread that outlives the server (the main thread).
// As root, icecast2 (which refuses to run as root) is started as
// nobody/nogroup and the temporary folder is given to that user.
//
// All waits are bounded. The methods may be called from any thread.
//
// In the Windows build the same class is a client of wine-test-host, which
// runs the server on the Linux side of Wine (icecast_server_windows.cpp);
// Stop there ends the mounts this process added.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace icecastfixture {

class TestHostClient;

enum class Codec {
  Mp3,     // libmp3lame 128 kbit/s, audio/mpeg
  Aac,     // LC-AAC 128 kbit/s in ADTS, audio/aac
  Vorbis,  // libvorbis 128 kbit/s in Ogg, application/ogg
  Opus,    // libopus 128 kbit/s in Ogg (48 kHz), audio/ogg
  Flac,    // FLAC in Ogg, audio/ogg
};

// The Content-Type the mount is announced with, and its nominal bit rate
// in kbit/s (0 for Flac, which has none and gets no icy-br).
const char* ContentType(Codec codec);
int BitrateKbps(Codec codec);

class IcecastServer {
 public:
  IcecastServer() = default;
  ~IcecastServer();
  IcecastServer(const IcecastServer&) = delete;
  IcecastServer& operator=(const IcecastServer&) = delete;

  // Starts icecast2 and waits (bounded) until it answers HTTP. Returns
  // false with a reason (and the end of Icecast's log) in *error.
  bool Start(std::string* error);
  uint16_t Port() const;
  // The port the next Start() listens on (0: a free one), so a test can
  // bring a stopped server back where its listeners knew it.
  void SetPort(uint16_t port);
  // "http://127.0.0.1:<port>/<mount>"; mount with or without leading "/".
  std::string Url(const std::string& mount) const;

  // Starts an ffmpeg source client feeding `mount` with a sine tone of
  // toneHz. Returns once ffmpeg runs; use WaitMountLive before listening.
  bool AddMount(const std::string& mount, Codec codec, int toneHz,
                const std::string& stationName, std::string* error);
  // Polls the mount until Icecast serves it (200), at most timeoutMs.
  // False at once when the mount's feeder has exited.
  bool WaitMountLive(const std::string& mount, int timeoutMs);
  // Stops the mount's feeder: the source disconnects and Icecast ends the
  // mount and closes its listeners. False for an unknown mount.
  bool RemoveMount(const std::string& mount);
  // Admin API updinfo with the (percent-encoded) title. True when Icecast
  // reports the update as made; false when it refuses (Opus, Flac) or fails.
  bool SetTitle(const std::string& mount, const std::string& title);

  // Kills the feeders and icecast2 (SIGTERM, then SIGKILL after a bounded
  // wait), reaps them, removes the temporary folder. Safe to call twice.
  void Stop();

  // For tests of the fixture itself: the temporary folder ("" when not
  // started) and the ids of the processes it runs now.
  std::string Folder() const;
  std::vector<pid_t> ProcessIds() const;

 private:
  bool StartOnce(std::string* error);
  void StopLocked();
  bool ProcessAlive(pid_t pid);
  std::string LogTail(const std::string& file) const;

  mutable std::mutex mutex_;
  std::string folder_;
  uint16_t port_ = 0;
  uint16_t fixedPort_ = 0;
  pid_t icecastPid_ = -1;
  std::string sourcePassword_;
  std::string adminPassword_;
  struct Feeder {
    pid_t pid = -1;
    Codec codec = Codec::Mp3;
    std::string log;
  };
  std::map<std::string, Feeder> mounts_;  // key: mount without leading "/"
  int runAsUid_ = -1;                     // >= 0: run icecast2 as this user
  int runAsGid_ = -1;
  // Windows (icecast_server_windows.cpp): the server is wine-test-host's,
  // on the Linux side; this is the connection to it.
  std::shared_ptr<TestHostClient> host_;
};

}  // namespace icecastfixture
