// sorvela-play [--seconds N] [--volume 0..10000] URL   (an ICY stream, a playlist, or HLS)
// sorvela-play --help | --version
//
// Plays one stream URL through the audio engine, the way the player's
// stream-opening worker does, and prints what it sees, one item a line:
//   connecting          the open has started
//   header: <line>      each response header line (for an HLS station, its
//                       playlist's, with icy-br from the variant's BANDWIDTH)
//   variant: <text>     an HLS station's chosen variant: BANDWIDTH=, CODECS=,
//                       AUDIO=<group>/<name> when a rendition plays, its URL
//   buffer: <n>%        the buffer fill while pre-buffering (until > 75 %)
//   title: <text>       the metadata text, first the current one, then each change
//   playing             the output has been started
//   state: active=<a> fill=<n>%   once a second (above 100 % while a burst
//                                  fills the headroom beyond the buffer)
//   ended | stopped     the stream ended / N seconds passed or SIGINT, SIGTERM
//                       (also while the stream is still opening)
// Exit status: 0 after playing (and after --help or --version, which print
// and end before the engine starts), 1 when the engine or the open fails
// (the error code's name and the engine's reason are printed), 2 for bad
// arguments (with the usage line on stderr).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "audio_engine.h"
#include "command_line.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* ErrorName(int code) {
  switch (code) {
    case ENGINE_OK: return "ENGINE_OK";
    case ENGINE_ERROR_INIT: return "ENGINE_ERROR_INIT";
    case ENGINE_ERROR_ALREADY: return "ENGINE_ERROR_ALREADY";
    case ENGINE_ERROR_DEVICE: return "ENGINE_ERROR_DEVICE";
    case ENGINE_ERROR_HANDLE: return "ENGINE_ERROR_HANDLE";
    case ENGINE_ERROR_PARAM: return "ENGINE_ERROR_PARAM";
    case ENGINE_ERROR_MEMORY: return "ENGINE_ERROR_MEMORY";
    case ENGINE_ERROR_CONNECT: return "ENGINE_ERROR_CONNECT";
    case ENGINE_ERROR_TIMEOUT: return "ENGINE_ERROR_TIMEOUT";
    case ENGINE_ERROR_HTTP_STATUS: return "ENGINE_ERROR_HTTP_STATUS";
    case ENGINE_ERROR_NOT_AUDIO: return "ENGINE_ERROR_NOT_AUDIO";
    case ENGINE_ERROR_FORMAT: return "ENGINE_ERROR_FORMAT";
    case ENGINE_ERROR_PROTOCOL: return "ENGINE_ERROR_PROTOCOL";
    case ENGINE_ERROR_PLAYLIST: return "ENGINE_ERROR_PLAYLIST";
    case ENGINE_ERROR_HLS: return "ENGINE_ERROR_HLS";
    case ENGINE_ERROR_CANCELLED: return "ENGINE_ERROR_CANCELLED";
    default: return "ENGINE_ERROR_UNKNOWN";
  }
}

// Stream texts are whatever the station sends; keep the terminal sane.
std::string Printable(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    out += (c < 0x20 || c == 0x7F) ? '?' : *p;
  }
  return out;
}

// Titles travel from the engine's thread to the main thread through this
// queue; a byte on the pipe wakes the main loop.
struct TitleQueue {
  std::mutex mutex;
  std::deque<std::string> texts;
  int wakeWrite = -1;
};
TitleQueue g_titles;

void OnMeta(uint32_t, uint32_t channel, uint32_t, void*) {
  const char* meta = BASS_ChannelGetTags(channel, ENGINE_TAG_META);
  if (!meta) return;
  {
    std::lock_guard<std::mutex> lock(g_titles.mutex);
    g_titles.texts.emplace_back(meta);
  }
  char one = 1;
  // Non-blocking: a full pipe already means "wake up".
  [[maybe_unused]] ssize_t n = write(g_titles.wakeWrite, &one, 1);
}

void OnDownload(const void*, uint32_t, void*) {}

int BufferFill(uint32_t stream) {
  uint64_t length = BASS_StreamGetFilePosition(stream, ENGINE_FILEPOS_END);
  if (static_cast<uint32_t>(length) == 0xFFFFFFFFu || length == 0) return -1;
  uint64_t download = BASS_StreamGetFilePosition(stream, ENGINE_FILEPOS_DOWNLOAD);
  uint64_t current = BASS_StreamGetFilePosition(stream, ENGINE_FILEPOS_CURRENT);
  if (download < current) return 0;
  return static_cast<int>((download - current) * 100 / length);
}

bool ParseNumber(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

constexpr const char* kUsage = "usage: sorvela-play [--seconds N] [--volume 0..10000] URL\n";

int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs("Try 'sorvela-play --help' for more information.\n", stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Plays one internet radio stream (HTTP or HTTPS, Icecast or SHOUTcast, or a\n"
      "playlist) through the player's audio engine and prints what it sees, one\n"
      "item a line: the headers, the buffer fill, each song title, and once a\n"
      "second the output's state.\n"
      "\n"
      "      --seconds N   stop after N seconds (default: until the stream ends,\n"
      "                    or SIGINT or SIGTERM)\n"
      "      --volume V    output volume, 0 to 10000 (default 10000)\n"
      "  -h, --help        show this help and exit\n"
      "      --version     show the version and exit\n"
      "\n"
      "Exit status: 0 after playing, 1 when the stream cannot be opened or played,\n"
      "2 for bad arguments. See sorvela-play(1).\n",
      stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The open blocks the main thread; a stop signal meanwhile cancels it from
// here. The signal stays pending on the signalfd, so the main loop sees it
// too.
class OpenWatch {
 public:
  static constexpr uint32_t kTag = 1;

  explicit OpenWatch(int signalFd) {
    BASS_SetThreadOpenTag(kTag);
    if (pipe2(done_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([signalFd, done = done_[0]] {
      pollfd fds[2] = {{signalFd, POLLIN, 0}, {done, POLLIN, 0}};
      while (poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if (fds[0].revents & POLLIN) BASS_CancelOpens(kTag);
    });
  }
  ~OpenWatch() {
    if (thread_.joinable()) {
      char one = 1;
      [[maybe_unused]] ssize_t n = write(done_[1], &one, 1);
      thread_.join();
    }
    if (done_[0] >= 0) close(done_[0]);
    if (done_[1] >= 0) close(done_[1]);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

 private:
  int done_[2] = {-1, -1};
  std::thread thread_;
};

class Player {
 public:
  Player(int signalFd, int wakeRead, long seconds)
      : signalFd_(signalFd), wakeRead_(wakeRead), seconds_(seconds), start_(Clock::now()) {}

  // Waits up to timeoutMs (shortened to the --seconds deadline). False
  // once a stop signal arrived or the deadline passed.
  bool Wait(int timeoutMs) {
    if (seconds_ > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      start_ + std::chrono::seconds(seconds_) - Clock::now())
                      .count();
      if (left <= 0) return false;
      if (left < timeoutMs) timeoutMs = static_cast<int>(left);
    }
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int r = poll(fds, 2, timeoutMs);
    if (r < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) return false;
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(wakeRead_, buf, sizeof(buf)) > 0) {
      }
    }
    return true;
  }

  void PrintTitles() {
    std::deque<std::string> texts;
    {
      std::lock_guard<std::mutex> lock(g_titles.mutex);
      texts.swap(g_titles.texts);
    }
    for (const std::string& text : texts) PrintTitle(text.c_str());
  }

  void PrintTitle(const char* text) {
    if (text == lastTitle_) return;
    lastTitle_ = text;
    std::printf("title: %s\n", Printable(text).c_str());
  }

 private:
  int signalFd_;
  int wakeRead_;
  long seconds_;
  Clock::time_point start_;
  std::string lastTitle_;
};

}  // namespace

int main(int argc, char** argv) {
  long seconds = 0;
  long volume = -1;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Help();
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(cmdline::VersionLine("sorvela-play").c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 1, 86400L * 365, &seconds)) return Usage();
    } else if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 0, 10000, &volume)) return Usage();
    } else if (argv[i][0] == '-' || url) {
      return Usage();
    } else {
      url = argv[i];
    }
  }
  if (!url) return Usage();
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // Blocked before the engine starts its threads, so only the signalfd
  // sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  int wake[2] = {-1, -1};
  if (signalFd < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("sorvela-play");
    return 1;
  }
  g_titles.wakeWrite = wake[1];

  if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
    int code = BASS_ErrorGetCode();
    std::printf("error: the output cannot be opened: %s (%d)\n", ErrorName(code), code);
    return 1;
  }
  BASS_SetConfig(ENGINE_CONFIG_NET_PLAYLIST, 1);
  BASS_SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
  BASS_SetConfigPtr(ENGINE_CONFIG_NET_PROXY, "");
  if (volume >= 0) BASS_SetConfig(ENGINE_CONFIG_STREAM_VOLUME, static_cast<uint32_t>(volume));

  Player player(signalFd, wake[0], seconds);
  std::printf("connecting\n");
  uint32_t stream = 0;
  int code = ENGINE_OK;
  {
    OpenWatch watch(signalFd);
    stream = BASS_StreamCreateURL(url, 0, ENGINE_STREAM_STATUS, OnDownload, nullptr);
    code = BASS_ErrorGetCode();
  }
  if (!stream) {
    BASS_Free();
    if (code == ENGINE_ERROR_CANCELLED) {
      std::printf("stopped\n");
      return 0;
    }
    std::printf("error: open failed: %s (%d): %s\n", ErrorName(code), code, Printable(BASS_ErrorGetText()).c_str());
    return 1;
  }

  const char* headers = BASS_ChannelGetTags(stream, ENGINE_TAG_HTTP);
  if (!headers) headers = BASS_ChannelGetTags(stream, ENGINE_TAG_ICY);
  for (const char* line = headers; line && *line; line += std::strlen(line) + 1) {
    std::printf("header: %s\n", Printable(line).c_str());
    // An HLS station says which of its variants the engine took.
    if (std::strncmp(line, "x-hls-variant:", 14) == 0) std::printf("variant: %s\n", Printable(line + 14).c_str());
  }

  bool running = true;
  int shownFill = -1;
  // A stream whose download stops short of the mark (it ended, or it
  // stalled) would be waited for forever: give up after the stall time.
  const auto stallLimit = std::chrono::milliseconds(BASS_GetConfig(ENGINE_CONFIG_NET_STALL) + 1000);
  uint64_t lastDownload = 0;
  Clock::time_point lastGrowth = Clock::now();
  for (;;) {
    int fill = BufferFill(stream);
    if (fill < 0) break;  // no length: nothing to wait for
    if (fill != shownFill) std::printf("buffer: %d%%\n", fill);
    shownFill = fill;
    if (fill > 75) break;
    uint64_t download = BASS_StreamGetFilePosition(stream, ENGINE_FILEPOS_DOWNLOAD);
    if (download != lastDownload) {
      lastDownload = download;
      lastGrowth = Clock::now();
    } else if (Clock::now() - lastGrowth > stallLimit) {
      break;
    }
    if (!player.Wait(20)) {
      running = false;
      break;
    }
  }

  // The sync first, then the current text: a change in between is not
  // lost, and PrintTitle drops the repeat.
  BASS_ChannelSetSync(stream, ENGINE_SYNC_META, 0, OnMeta, nullptr);
  if (const char* meta = BASS_ChannelGetTags(stream, ENGINE_TAG_META)) player.PrintTitle(meta);
  if (running) {
    BASS_ChannelPlay(stream, 0);
    std::printf("playing\n");
  }

  Clock::time_point nextState = Clock::now() + std::chrono::seconds(1);
  while (running) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextState - Clock::now());
    running = player.Wait(static_cast<int>(std::max<long long>(wait.count(), 0)));
    player.PrintTitles();
    if (running && Clock::now() >= nextState) {
      uint32_t active = BASS_ChannelIsActive(stream);
      std::printf("state: active=%u fill=%d%%\n", active, BufferFill(stream));
      if (active == ENGINE_ACTIVE_STOPPED) {
        std::printf("ended\n");
        break;
      }
      nextState += std::chrono::seconds(1);
    }
  }
  if (!running) std::printf("stopped\n");

  BASS_StreamFree(stream);
  player.PrintTitles();
  BASS_Free();
  close(wake[0]);
  close(wake[1]);
  close(signalFd);
  return 0;
}
