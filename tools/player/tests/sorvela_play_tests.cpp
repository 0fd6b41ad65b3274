/*
 * Runs the built player as a child process against local servers and judges it by its exit code
 * and the lines it prints. RunPlayer spawns it, splits its merged output into lines and calls back
 * on each one, so a test can change a title or send SIGTERM at a known point of the run. The
 * Icecast server is shared: the first call of Server() starts it and the global test environment
 * stops it, so a title set by one test stays for the next. The HLS server and the silent listener
 * belong to their own tests.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hls_server.h"
#include "icecast_server.h"

extern char** environ;

namespace {

using icecastfixture::Codec;
using icecastfixture::IcecastServer;
using Clock = std::chrono::steady_clock;

// The static runs the start-up once, in the first caller. If that fails, the failure is recorded
// against the test then running, but a server object is still returned.
IcecastServer& Server() {
  static IcecastServer* server = [] {
    auto* s = new IcecastServer;
    std::string error;
    // AddMount runs only after a successful Start, and either one leaves its reason in the same
    // string.
    if (!s->Start(&error) || !s->AddMount("mp3", Codec::Mp3, 440, "Player FM", &error)) {
      ADD_FAILURE() << error;
    } else if (!s->WaitMountLive("mp3", 15000) || !s->SetTitle("mp3", "First Song")) {
      ADD_FAILURE() << "the mp3 mount did not go live";
    }
    return s;
  }();
  return *server;
}

class ServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Server().Stop(); }
};
// The variable exists so that the registration happens during static initialisation, before the
// tests run. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

struct PlayerRun {
  int exitCode = -1;  // -1: did not exit by itself within the limit
  // Complete lines in order of arrival, without their newline; text after the last newline is not
  // kept.
  std::vector<std::string> lines;
  bool Has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& l : lines) {
      // With start position 0, rfind can match at the very beginning only, which makes this a
      // starts-with test.
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Gives the first match, or lines.size() when there is none, so a caller must compare with
  // lines.size() before using the result as an index.
  size_t IndexOf(const std::string& line) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return i;
    }
    return lines.size();
  }
  std::string Text() const {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
};

// Runs sorvela-play with `args`, handing each output line (stdout and
// stderr) to onLine together with the child's pid. Kills it after 60 s.
PlayerRun RunPlayer(const std::vector<std::string>& args,
              const std::function<void(const std::string&, pid_t)>& onLine = {}) {
  // Lets the player run on machines without a sound device; the final 0 keeps a driver already set
  // in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  PlayerRun run;
  int out[2];
  // Close-on-exec drops both pipe ends in the child, while the dup2 copies at 1 and 2 lose that
  // flag and survive.
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> all = {SORVELA_PLAY_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change or go away before the
  // spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, SORVELA_PLAY_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end: while it is open, read never reports the end of the
  // output and the loop would last until the deadline.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return run;
  }
  // One deadline covers both reading the output and waiting for the exit.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  std::string pending;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    ssize_t n = read(out[0], buf, sizeof(buf));
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    // A read may end in mid-line or hold several lines. With "play" pending and "ing\nstop"
    // arriving, "playing" is handed on and "stop" waits for the next read.
    while ((nl = pending.find('\n')) != std::string::npos) {
      run.lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      // The child is not reaped until the loop is over, so the pid still belongs to it when the
      // callback sends a signal.
      if (onLine) onLine(run.lines.back(), pid);
    }
  }
  close(out[0]);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    usleep(10000);
  }
  // Still running at the deadline: kill it, then wait without a limit so that no zombie stays
  // behind. exitCode remains -1.
  if (done != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
  }
  // A child ended by a signal keeps -1 too, so a player that dies of SIGTERM does not pass for one
  // that exits with 0.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// Binding to port 0 makes the kernel pick a free port, and closing the socket leaves nobody
// listening there. The port is not reserved, so it should be used soon.
uint16_t ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(SorvelaPlay, PlaysAnIcecastMountPrintingHeadersBufferAndEveryTitle) {
  IcecastServer& ice = Server();
  bool retitled = false;
  // A mount that went live just now has little to burst: pre-buffering
  // then takes up to 4 s at the live rate.
  PlayerRun run = RunPlayer({"--seconds", "8", "--volume", "5000", ice.Url("mp3")},
                      [&](const std::string& line, pid_t) {
                        // Runs inside RunPlayer's read loop, so the new title is set only after
                        // the player has reported that it plays.
                        if (line == "playing") retitled = ice.SetTitle("mp3", "Second Song");
                      });
  SCOPED_TRACE(run.Text());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(retitled);
  EXPECT_TRUE(run.Has("header: Content-Type: audio/mpeg"));
  EXPECT_TRUE(run.Has("header: icy-name:Player FM"));
  EXPECT_TRUE(run.Has("header: icy-br:128"));

  // Pre-buffering ends past 75 %, then the current title, then the output.
  size_t playing = run.IndexOf("playing");
  size_t first = run.IndexOf("title: StreamTitle='First Song';");
  ASSERT_LT(playing, run.lines.size());
  ASSERT_LT(first, playing);
  ASSERT_GT(playing, 0u);
  const std::string& lastBuffer = run.lines[first - 1];
  ASSERT_EQ(lastBuffer.rfind("buffer: ", 0), 0u);
  // "buffer: " is 8 characters long, so atoi starts at the number: "buffer: 80" gives 80.
  EXPECT_GT(std::atoi(lastBuffer.c_str() + 8), 75);

  // The change made while playing arrives through the sync, once.
  size_t second = run.IndexOf("title: StreamTitle='Second Song';");
  EXPECT_GT(second, playing);
  // A missing line has the index lines.size() and would pass the check above; this one proves that
  // it was printed.
  EXPECT_LT(second, run.lines.size());
  EXPECT_TRUE(run.HasPrefix("state: active=1 fill="));
  EXPECT_EQ(run.lines.back(), "stopped");
}

// An HLS station: the variant chosen is printed, its segments play and the
// ID3 title in them arrives.
TEST(SorvelaPlay, PlaysAnHlsStationAndPrintsTheChosenVariant) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir[] = "/tmp/sorvela_play_hls_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  // 8 s of tone cut every 2 s gives the four files s0.aac to s3.aac that the loop below reads.
  const std::string command = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=8 -c:a aac -b:a 64k "
                              "-f segment -segment_time 2 -segment_format adts '" + folder + "/s%d.aac'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> segments;
  for (int i = 0; i < 4; ++i) segments.push_back(hlsserver::ReadWholeFile(folder + "/s" + std::to_string(i) + ".aac"));
  std::system(("rm -rf '" + folder + "'").c_str());
  ASSERT_FALSE(segments.back().empty());
  hlsserver::HlsServer server;
  // ID3v2.4 with one UTF-8 TIT2 frame, in front of every segment.
  const std::string title = "\3Live Song";
  // The title is 1 encoding byte plus 9 characters, so the size byte is 10, followed by two flag
  // bytes. The explicit length 3 is needed because a string built from a plain literal would end
  // at the first zero.
  std::string frame = "TIT2" + std::string("\0\0\0", 3) + static_cast<char>(title.size()) + std::string(2, '\0') + title;
  // The frame is 4 + 4 + 2 + 10 = 20 bytes, which is the tag's last size byte. The five zeros are
  // revision, flags and the upper size bytes. One byte is enough for sizes up to 127, since
  // ID3v2.4 uses 7 bits of each.
  const std::string tag = "ID3\4" + std::string(5, '\0') + static_cast<char>(frame.size()) + frame;
  server.EmulateLive("/live.m3u8", segments, 2.0, "aac", 5, [tag](uint64_t) { return tag; });
  // The expected variant is in the middle, in order and in bandwidth, so taking simply the first,
  // the lowest or the highest one fails the test.
  server.Put("/master.m3u8",
             "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=32000,CODECS=\"mp4a.40.2\"\nnone.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nlive.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nvideo.m3u8\n");
  ASSERT_NE(server.Start(), 0);
  PlayerRun run = RunPlayer({"--seconds", "4", server.Url("/master.m3u8")});
  SCOPED_TRACE(run.Text());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Has("variant: BANDWIDTH=64000 CODECS=mp4a.40.2 " + server.Url("/live.m3u8")));
  EXPECT_TRUE(run.Has("header: icy-br:64"));
  EXPECT_TRUE(run.Has("title: StreamTitle='Live Song';"));
  EXPECT_TRUE(run.Has("playing"));
  EXPECT_EQ(run.lines.back(), "stopped");
}

TEST(SorvelaPlay, SigtermEndsPlayingCleanly) {
  // Without --seconds the signal is what has to end the run; if it had no effect, RunPlayer's
  // limit would give -1.
  PlayerRun run = RunPlayer({Server().Url("mp3")}, [](const std::string& line, pid_t pid) {
    if (line == "playing") kill(pid, SIGTERM);
  });
  SCOPED_TRACE(run.Text());
  EXPECT_TRUE(run.Has("playing"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.lines.back(), "stopped");
}

// A server that takes the connection and never answers: SIGTERM during
// the open stops the program there, instead of after the open's time-out.
TEST(SorvelaPlay, SigtermWhileOpeningStopsAtOnce) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel completes connections; nobody accepts them
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/silent";
  PlayerRun run = RunPlayer({url}, [](const std::string& line, pid_t pid) {
    if (line == "connecting") kill(pid, SIGTERM);
  });
  // Closed only after the run: closing earlier would reset the waiting connection and give the
  // player an error instead of silence.
  close(listener);
  SCOPED_TRACE(run.Text());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.HasPrefix("error:"));
  // back() on an empty vector is undefined, so the test has to stop here if nothing was printed.
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "stopped");
}

// Exit code 1 stands for a stream that could not be opened, 2 for a command line that was refused.
TEST(SorvelaPlay, FailuresGiveTheirErrorNameAndStatus) {
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string expected;  // a substring of the output
  };
  const Row rows[] = {
      // The engine's reason follows the code: curl's words, or the server's answer.
      {{"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x"}, 1, "ENGINE_ERROR_CONNECT (10): Failed to connect"},
      {{Server().Url("no-such-mount")}, 1, "ENGINE_ERROR_HTTP_STATUS (12): the server answered \"HTTP/1.0 404"},
      {{}, 2, "usage:"},
      {{"--volume", "10001", Server().Url("mp3")}, 2, "usage:"},
      {{"--seconds", "x", Server().Url("mp3")}, 2, "usage:"},
      {{Server().Url("mp3"), Server().Url("mp3")}, 2, "usage:"},
  };
  // The checks do not abort, so every row runs, and the trace shows the output of the row that
  // failed.
  for (const Row& row : rows) {
    PlayerRun run = RunPlayer(row.args);
    SCOPED_TRACE(run.Text());
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_NE(run.Text().find(row.expected), std::string::npos);
  }
}

}  // namespace
