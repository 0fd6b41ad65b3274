/*
 * Runs a private icecast2 on loopback with one ffmpeg source process per mount, and talks to it
 * through a small HTTP client. Start writes a configuration into a new temporary folder, spawns
 * icecast2 and polls its status page; only on success are the folder, port, pid and passwords
 * stored in the object. AddMount depends on those values to build the feeder's source URL, and
 * WaitMountLive and SetTitle then reach the server over HTTP, copying what they need under mutex_
 * and releasing it before the exchange. Stop ends the feeders, then icecast2, then deletes the
 * folder, after which Start may be called again.
 */
#include "icecast_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace icecastfixture {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever". The cast truncates, so
// less than one millisecond left already counts as expired.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The search is done here because Spawn uses execv, which does not look at PATH. An empty result
// means not found.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream ss(dirs);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Gives two digits per byte, so 12 bytes make a 24-character password. Hex digits need no escaping
// in the XML configuration or in ffmpeg's source URL.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  // When the device cannot be opened or delivers too few bytes, the whole string is filled again
  // from random_device.
  if (!urandom.read(raw.data(), static_cast<std::streamsize>(bytes))) {
    std::random_device rd;
    for (auto& c : raw) c = static_cast<char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (char ch : raw) {
    // char may be signed; without this cast a byte such as 0xAF would be negative and index in
    // front of the table instead of giving "af".
    auto c = static_cast<unsigned char>(ch);
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string Base64(const std::string& in) {
  static const char* table =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size() because size() - 2 would wrap around for inputs shorter than two
  // bytes. Each group of 24 bits becomes four 6-bit indexes: "adm" is 24, 22, 17, 45, which gives
  // "YWRt".
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16) |
                 (static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8) |
                 static_cast<uint32_t>(static_cast<unsigned char>(in[i + 2]));
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  // One byte left: its 8 bits fill two digits, the low four bits of the second being zero, so "a"
  // becomes "YQ==".
  if (i + 1 == in.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left: 16 bits fill three digits, so "ad" becomes "YWQ=".
    uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16) |
                 (static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". Space, '&', CR and LF are encoded too,
// which keeps a title from ending the request line or adding a parameter in SetTitle.
std::string PercentEncode(const std::string& in) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Drops all leading slashes: "//a/b" becomes "a/b", and "/" becomes "", which ValidMount rejects.
// The result is the key form of mounts_, so each method that takes a mount must pass it through
// here first.
std::string NormalizeMount(const std::string& mount) {
  size_t start = mount.find_first_not_of('/');
  return start == std::string::npos ? std::string() : mount.substr(start);
}

// The mount goes unescaped into ffmpeg's source URL and the request line of WaitMountLive, so
// spaces, '?', '@' and control characters must not get through.
bool ValidMount(const std::string& mount) {
  if (mount.empty()) return false;
  for (char c : mount) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}

uint16_t PickFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for an unused port, which getsockname then reads back. A return value
  // of 0 means failure, and StartOnce checks for it.
  addr.sin_port = 0;
  uint16_t port = 0;
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// One request on a fresh loopback connection; reads until the server
// closes, `maxBytes` arrived, the header block ended (headersOnly) or the
// deadline passed. False when no connection could be made or nothing came.
bool HttpExchange(uint16_t port, const std::string& request, int timeoutMs, size_t maxBytes,
                  bool headersOnly, std::string* response) {
  response->clear();
  // One deadline covers connecting, sending and receiving together; the timeout does not start
  // again for each step.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = true;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno != EINPROGRESS) {
      ok = false;
    } else {
      // A non-blocking connect is finished when the socket becomes writable, but a refused one
      // wakes poll as well. SO_ERROR tells the two apart.
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof(err);
      if (poll(&p, 1, RemainingMs(deadline)) != 1 ||
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ok = false;
      }
    }
  }
  size_t sent = 0;
  while (ok && sent < request.size()) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; a plain send
    // could kill the test process with SIGPIPE.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, RemainingMs(deadline)) != 1) ok = false;
    } else {
      ok = false;
    }
  }
  char buf[4096];
  // The limit is checked before each read, so the response can run past it by almost one buffer:
  // with maxBytes 8192, up to 8191 + 4096 = 12287 bytes.
  while (ok && response->size() < maxBytes) {
    // A live mount's body has no end, so waiting for the server to close would use up the whole
    // timeout. The search covers everything received, which finds a blank line split over two
    // reads.
    if (headersOnly && response->find("\r\n\r\n") != std::string::npos) break;
    int left = RemainingMs(deadline);
    if (left == 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    // A time-out here leaves ok true, so a partial response is still returned as success. Callers
    // must check the content themselves.
    if (r != 1) break;
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n > 0) {
      response->append(buf, static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return ok && !response->empty();
}

// Everything the child needs, settled before the fork. args leaves out the program name, an empty
// cwd keeps the parent's directory, and gid counts only when uid is >= 0.
struct SpawnSpec {
  std::string exe;  // absolute path
  std::vector<std::string> args;
  std::string logPath;
  std::string cwd;
  int uid = -1;  // >= 0: drop to this user and group before exec
  int gid = -1;
};

// fork + exec, with only async-signal-safe calls in the child (the test
// process has threads). The child gets its own process group, default
// signal handling and mask, SIGKILL as parent-death signal, stdin from
// /dev/null and stdout/stderr into the log.
pid_t Spawn(const SpawnSpec& spec, std::string* error) {
  // Built before the fork, since allocating in the child could block on a heap lock held by
  // another thread. The pointers lead into spec's own strings.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.exe.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Append mode keeps the earlier output when a mount is added again under the same name.
  // Close-on-exec keeps the descriptor out of programs that other threads start meanwhile.
  int logFd = open(spec.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) {
    if (error) *error = "cannot open " + spec.logPath + ": " + std::strerror(errno);
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    return -1;
  }
  if (spec.uid >= 0 && fchown(logFd, static_cast<uid_t>(spec.uid), static_cast<gid_t>(spec.gid)) != 0) {
    // Not fatal: the child only writes through the descriptor it inherits.
  }
  pid_t parent = getpid();
  const char* cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str();
  pid_t pid = fork();
  if (pid == 0) {
    // Makes the child the leader of a group whose id is its own pid, which is what lets Terminate
    // signal -pid.
    setpgid(0, 0);
    if (spec.uid >= 0) {
      // Raw system calls: in the child of a threaded process the libc
      // wrappers' all-threads machinery is not safe to use.
      if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
          syscall(SYS_setresgid, spec.gid, spec.gid, spec.gid) != 0 ||
          syscall(SYS_setresuid, spec.uid, spec.uid, spec.uid) != 0) {
        _exit(126);
      }
    }
    // Set after any change of user: a credential change clears it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come. The child then has a
    // new parent, which this comparison detects.
    if (getppid() != parent) _exit(1);
    // The signal mask and ignored signals survive execv. With SIGTERM blocked or ignored,
    // Terminate would have to wait out its time limit and use SIGKILL.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(sig, &dfl, nullptr);
    // Copies made by dup2 do not carry close-on-exec, so the new program keeps them.
    dup2(nullFd, 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    // Descriptors the test process opened without close-on-exec would otherwise stay open in the
    // child, for example keeping a socket alive. The loop serves kernels that lack close_range.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
      for (int fd = 3; fd < 4096; ++fd) close(fd);
    }
    if (cwd && chdir(cwd) != 0) _exit(126);
    execv(argv[0], argv.data());
    // Reached only when execv fails. Spawn returns a pid all the same, so callers see this case as
    // an early exit through waitpid. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // Saved because the close calls below may overwrite errno.
  int savedErrno = errno;
  close(logFd);
  close(nullFd);
  if (pid < 0) {
    if (error) *error = std::string("fork failed: ") + std::strerror(savedErrno);
    return -1;
  }
  return pid;
}

// True when the child has exited (and is reaped) within timeoutMs.
bool WaitExit(pid_t pid, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child to wait for, for instance because it was reaped earlier,
    // so it counts as exited.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    // Tested after waitpid, so even a timeout of 0 checks the child once.
    if (RemainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// SIGTERM to the child's process group, SIGKILL after a bounded wait.
void Terminate(pid_t pid) {
  // Feeders already reaped carry pid -1. Negated, that would signal process 1, and 0 would signal
  // the test's own group.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (WaitExit(pid, 3000)) {
    kill(-pid, SIGKILL);  // anything else left in its group
    return;
  }
  kill(-pid, SIGKILL);
  // Reaps the killed child so that it does not remain a zombie. With both waits the call takes
  // about 6 s at most.
  WaitExit(pid, 3000);
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The directory name depends on how Icecast was packaged. If neither is readable, the first path
// is returned so that the configuration still gets a value.
std::string IcecastShareDir(const char* sub) {
  for (const char* base : {"/usr/share/icecast2/", "/usr/share/icecast/"}) {
    std::string dir = std::string(base) + sub;
    if (access(dir.c_str(), R_OK) == 0) return dir;
  }
  return std::string("/usr/share/icecast2/") + sub;
}

std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp && *tmp ? tmp : "/tmp";
}

// Folders of servers whose test was killed outright (a crash, a ctest
// time-out) stay behind; remove those whose icecast2 is gone. The age
// limit keeps a server that is starting right now (no pid file yet) safe.
void RemoveStaleFolders() {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(TempBase(), ec)) {
    std::string name = entry.path().filename().string();
    // The prefix must stay the same as in StartOnce's mkdtemp pattern, or old folders are no
    // longer found.
    if (name.rfind("sorvela-icecast-", 0) != 0 || !entry.is_directory(ec)) continue;
    auto modified = fs::last_write_time(entry.path(), ec);
    if (ec || now - modified < std::chrono::minutes(10)) continue;
    std::ifstream pidFile(entry.path() / "icecast.pid");
    long pid = 0;
    // Signal 0 only tests whether the process exists; EPERM means it exists but belongs to another
    // user. A pid since reused by another program also keeps the folder, while a missing or
    // unreadable pid file lets it be removed.
    if (pidFile >> pid && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
      continue;
    }
    fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

IcecastServer::~IcecastServer() { Stop(); }

uint16_t IcecastServer::Port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

void IcecastServer::SetPort(uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  fixedPort_ = port;
}

std::string IcecastServer::Url(const std::string& mount) const {
  // Port() takes mutex_, which is not recursive, so this must not be called with the lock held.
  // Before Start and after Stop the URL has port 0.
  return "http://127.0.0.1:" + std::to_string(Port()) + "/" + NormalizeMount(mount);
}

std::string IcecastServer::Folder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

std::vector<pid_t> IcecastServer::ProcessIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<pid_t> pids;
  if (icecastPid_ > 0) pids.push_back(icecastPid_);
  // Feeders found dead by WaitMountLive have pid -1 and are left out. One that exited unnoticed is
  // still listed, as nothing is probed here.
  for (const auto& [name, feeder] : mounts_) {
    if (feeder.pid > 0) pids.push_back(feeder.pid);
  }
  return pids;
}

std::string IcecastServer::LogTail(const std::string& file) const {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  // Keeps the last 1500 bytes, where the reason for a failure usually stands: a 2000-byte log
  // loses its first 500. A file that cannot be opened gives an empty string.
  if (text.size() > 1500) text = "..." + text.substr(text.size() - 1500);
  return text;
}

bool IcecastServer::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only StopLocked resets icecastPid_, so after icecast2 has died by itself a Stop is still
  // needed before the next Start.
  if (icecastPid_ > 0) {
    if (error) *error = "already started";
    return false;
  }
  if (geteuid() == 0) {
    // icecast2 will not run as root; give it the usual unprivileged user.
    const passwd* pw = getpwnam("nobody");
    const group* gr = getgrnam("nogroup");
    if (!pw) {
      if (error) *error = "running as root and there is no user 'nobody' to run icecast2 as";
      return false;
    }
    runAsUid_ = static_cast<int>(pw->pw_uid);
    runAsGid_ = static_cast<int>(gr ? gr->gr_gid : pw->pw_gid);
  }
  RemoveStaleFolders();
  std::string lastError;
  // The port is free when picked but could be taken before icecast2 binds
  // it; then icecast2 exits and another port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Any failure is retried, not just a lost port, and only the last reason is reported. mutex_
    // stays held throughout, so other methods that lock it wait until Start returns.
    if (StartOnce(&lastError)) return true;
  }
  if (error) *error = lastError;
  return false;
}

bool IcecastServer::StartOnce(std::string* error) {
  std::string exe = FindProgram("icecast2");
  if (exe.empty()) exe = FindProgram("icecast");
  if (exe.empty()) {
    *error = "icecast2 not found in PATH";
    return false;
  }
  std::string pattern = TempBase() + "/sorvela-icecast-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    *error = "mkdtemp failed: " + std::string(std::strerror(errno));
    return false;
  }
  std::string folder = buf.data();
  // With a fixed port all of Start's attempts use that same port; otherwise each one picks a new
  // port.
  const uint16_t port = fixedPort_ != 0 ? fixedPort_ : PickFreePort();
  std::string sourcePassword = RandomHex(12);
  std::string adminPassword = RandomHex(12);

  std::ostringstream xml;
  // Logs and pid file go into the temporary folder, so removing it clears them all.
  // RemoveStaleFolders reads icecast.pid by that name, and the failure message below reads
  // error.log.
  xml << "<icecast>\n"
      << "  <location>loopback</location>\n"
      << "  <admin>test@localhost</admin>\n"
      << "  <limits>\n"
      << "    <clients>200</clients>\n"
      << "    <sources>64</sources>\n"
      << "    <queue-size>524288</queue-size>\n"
      << "    <client-timeout>30</client-timeout>\n"
      << "    <header-timeout>15</header-timeout>\n"
      << "    <source-timeout>10</source-timeout>\n"
      << "    <burst-on-connect>1</burst-on-connect>\n"
      << "    <burst-size>65535</burst-size>\n"
      << "  </limits>\n"
      << "  <authentication>\n"
      << "    <source-password>" << sourcePassword << "</source-password>\n"
      << "    <relay-password>" << RandomHex(12) << "</relay-password>\n"
      << "    <admin-user>admin</admin-user>\n"
      << "    <admin-password>" << adminPassword << "</admin-password>\n"
      << "  </authentication>\n"
      << "  <hostname>127.0.0.1</hostname>\n"
      << "  <listen-socket>\n"
      << "    <port>" << port << "</port>\n"
      << "    <bind-address>127.0.0.1</bind-address>\n"
      << "  </listen-socket>\n"
      << "  <fileserve>1</fileserve>\n"
      << "  <paths>\n"
      << "    <basedir>" << folder << "</basedir>\n"
      << "    <logdir>" << folder << "</logdir>\n"
      << "    <pidfile>" << folder << "/icecast.pid</pidfile>\n"
      << "    <webroot>" << IcecastShareDir("web") << "</webroot>\n"
      << "    <adminroot>" << IcecastShareDir("admin") << "</adminroot>\n"
      << "  </paths>\n"
      << "  <logging>\n"
      << "    <accesslog>access.log</accesslog>\n"
      << "    <errorlog>error.log</errorlog>\n"
      << "    <loglevel>3</loglevel>\n"
      << "  </logging>\n"
      << "  <security><chroot>0</chroot></security>\n"
      << "</icecast>\n";
  std::string config = folder + "/icecast.xml";
  std::error_code ec;
  if (port == 0 || !WriteFile(config, xml.str())) {
    *error = "cannot prepare " + folder;
    std::filesystem::remove_all(folder, ec);
    return false;
  }
  // mkdtemp creates the folder with access for its owner alone, so without this change the
  // unprivileged icecast2 could neither read its configuration nor write its logs.
  if (runAsUid_ >= 0) {
    uid_t u = static_cast<uid_t>(runAsUid_);
    gid_t g = static_cast<gid_t>(runAsGid_);
    if (chown(folder.c_str(), u, g) != 0 || chown(config.c_str(), u, g) != 0) {
      *error = "cannot give " + folder + " to the icecast user: " + std::strerror(errno);
      std::filesystem::remove_all(folder, ec);
      return false;
    }
  }

  SpawnSpec spec;
  spec.exe = exe;
  spec.args = {"-c", config};
  spec.logPath = folder + "/stdout.log";
  spec.cwd = folder;
  spec.uid = runAsUid_;
  spec.gid = runAsGid_;
  pid_t pid = Spawn(spec, error);
  if (pid < 0) {
    std::filesystem::remove_all(folder, ec);
    return false;
  }

  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  bool ready = false;
  bool exited = false;
  const std::string request =
      "GET /status-json.xsl HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: sorvela-fixture\r\n\r\n";
  while (!ready && RemainingMs(deadline) > 0) {
    int status = 0;
    // Checked before each request, so an icecast2 that quit ends the wait at once instead of after
    // 10 s. This call also reaps it.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::string response;
    // Requiring "icestats" as well as the 200 keeps an unrelated HTTP server on that port from
    // passing for Icecast.
    if (HttpExchange(port, request, 1000, 65536, false, &response) &&
        response.rfind("HTTP/1.0 200", 0) == 0 && response.find("icestats") != std::string::npos) {
      ready = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready) {
    *error = std::string(exited ? "icecast2 exited" : "icecast2 did not answer within 10 s") +
             " (port " + std::to_string(port) + "); its output:\n" + LogTail(spec.logPath) +
             "\nerror.log:\n" + LogTail(folder + "/error.log");
    // An exited child was reaped above and its id may be in use again, so only a running one is
    // signalled. The log tails had to be read first, as the folder goes next.
    if (!exited) Terminate(pid);
    std::filesystem::remove_all(folder, ec);
    return false;
  }
  // Members are set only after success, so a failed attempt leaves the object in its "not started"
  // state.
  folder_ = folder;
  port_ = port;
  icecastPid_ = pid;
  sourcePassword_ = sourcePassword;
  adminPassword_ = adminPassword;
  return true;
}

bool IcecastServer::AddMount(const std::string& mountIn, Codec codec, int toneHz,
                             const std::string& stationName, std::string* error) {
  std::string mount = NormalizeMount(mountIn);
  std::lock_guard<std::mutex> lock(mutex_);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (icecastPid_ <= 0) return fail("the server is not started");
  if (!ValidMount(mount)) return fail("bad mount name '" + mountIn + "'");
  // 22050 is half of the 44100 Hz sample rate used below; a sine at or above it cannot be
  // represented.
  if (toneHz <= 0 || toneHz >= 22050) return fail("tone out of range");
  auto it = mounts_.find(mount);
  // An entry with pid -1 belongs to a feeder known to be dead and may be replaced. A feeder that
  // died unnoticed blocks the name until WaitMountLive or RemoveMount deals with it.
  if (it != mounts_.end() && it->second.pid > 0) return fail("mount '" + mount + "' exists");
  std::string exe = FindProgram("ffmpeg");
  if (exe.empty()) return fail("ffmpeg not found in PATH");

  const char* encoder = "libmp3lame";
  const char* muxer = "mp3";
  switch (codec) {
    case Codec::Mp3: encoder = "libmp3lame"; muxer = "mp3"; break;
    case Codec::Aac: encoder = "aac"; muxer = "adts"; break;
    case Codec::Vorbis: encoder = "libvorbis"; muxer = "ogg"; break;
    case Codec::Opus: encoder = "libopus"; muxer = "ogg"; break;
    case Codec::Flac: encoder = "flac"; muxer = "ogg"; break;
  }
  // ffmpeg's icecast protocol has no bit-rate option, so the source sends
  // no ice-bitrate and listeners would get no icy-br. Its header values go
  // out verbatim, so the description carries the extra header line.
  std::string description = "Sine tone " + std::to_string(toneHz) + " Hz";
  int kbps = BitrateKbps(codec);
  if (kbps > 0) description += "\r\nIce-Bitrate: " + std::to_string(kbps);

  // Without the replacement, a mount such as "a/b" would put its log in a subfolder that does not
  // exist; it becomes ffmpeg-a_b.log.
  std::string file = mount;
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  SpawnSpec spec;
  spec.exe = exe;
  // -re makes ffmpeg read the generated tone in real time; otherwise it would send audio as fast
  // as it can encode. The sine source is mono, and -ac 2 puts it on both channels.
  spec.args = {"-nostdin", "-hide_banner", "-loglevel", "warning", "-re",
               "-f", "lavfi", "-i",
               "sine=frequency=" + std::to_string(toneHz) + ":sample_rate=44100",
               "-ac", "2", "-c:a", encoder};
  if (kbps > 0) {
    spec.args.push_back("-b:a");
    spec.args.push_back(std::to_string(kbps) + "k");
  }
  // ffmpeg applies options to the next file named, so these must come after the input and before
  // the URL, which has to be last.
  for (const std::string& a :
       {std::string("-content_type"), std::string(ContentType(codec)), std::string("-ice_name"),
        stationName, std::string("-ice_description"), description, std::string("-ice_public"),
        std::string("0"), std::string("-f"), std::string(muxer),
        "icecast://source:" + sourcePassword_ + "@127.0.0.1:" + std::to_string(port_) + "/" +
            mount}) {
    spec.args.push_back(a);
  }
  // spec.uid stays -1, so ffmpeg runs as the test's own user even when icecast2 runs as nobody.
  spec.logPath = folder_ + "/ffmpeg-" + file + ".log";
  spec.cwd = folder_;
  pid_t pid = Spawn(spec, error);
  if (pid < 0) return false;
  Feeder feeder;
  feeder.pid = pid;
  feeder.codec = codec;
  feeder.log = spec.logPath;
  mounts_[mount] = feeder;
  return true;
}

// Not a pure query: an exited child is reaped here, so after false the caller must drop the pid,
// as WaitMountLive does.
bool IcecastServer::ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  return r == 0;
}

bool IcecastServer::WaitMountLive(const std::string& mountIn, int timeoutMs) {
  std::string mount = NormalizeMount(mountIn);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string request = "GET /" + mount +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: sorvela-fixture\r\n\r\n";
  for (;;) {
    uint16_t port = 0;
    {
      // Locked anew in each round and released before the request, so another thread can call Stop
      // or RemoveMount meanwhile; the next round then returns false.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = mounts_.find(mount);
      if (icecastPid_ <= 0 || it == mounts_.end() || it->second.pid <= 0) return false;
      if (!ProcessAlive(it->second.pid)) {
        it->second.pid = -1;  // reaped: never signal that id again
        return false;
      }
      port = port_;
    }
    std::string response;
    if (HttpExchange(port, request, 1000, 8192, true, &response) &&
        response.rfind("HTTP/1.0 200", 0) == 0) {
      return true;
    }
    // Tested after the attempt, so a timeoutMs of 0 still tries once. The last request may overrun
    // the deadline by about its own 1 s limit.
    if (RemainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool IcecastServer::RemoveMount(const std::string& mountIn) {
  std::string mount = NormalizeMount(mountIn);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = mounts_.find(mount);
  if (it == mounts_.end()) return false;
  // Does nothing for a feeder already marked -1; the entry is still erased and the result is true.
  Terminate(it->second.pid);
  mounts_.erase(it);
  return true;
}

bool IcecastServer::SetTitle(const std::string& mountIn, const std::string& title) {
  std::string mount = NormalizeMount(mountIn);
  uint16_t port = 0;
  std::string auth;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (icecastPid_ <= 0) return false;
    port = port_;
    auth = Base64("admin:" + adminPassword_);
  }
  // %2F restores the leading slash that NormalizeMount removed, because Icecast's own mount names
  // begin with one: "a/b" is sent as mount=%2Fa%2Fb.
  std::string request = "GET /admin/metadata?mount=%2F" + PercentEncode(mount) +
                        "&mode=updinfo&song=" + PercentEncode(title) +
                        " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: sorvela-fixture\r\n"
                        "Authorization: Basic " + auth + "\r\n\r\n";
  std::string response;
  if (!HttpExchange(port, request, 5000, 65536, false, &response)) return false;
  // Icecast answers 200 with <return>1</return> even when it refuses the
  // update ("Mountpoint will not accept URL updates"); only this message
  // means the title was set.
  return response.rfind("HTTP/1.0 200", 0) == 0 &&
         response.find("Metadata update successful") != std::string::npos;
}

void IcecastServer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked();
}

// Expects mutex_ to be held by the caller. On an object that is not started, the pid, map and
// folder checks turn each step into a no-op, so repeated calls are harmless.
void IcecastServer::StopLocked() {
  for (auto& [name, feeder] : mounts_) Terminate(feeder.pid);
  mounts_.clear();
  Terminate(icecastPid_);
  icecastPid_ = -1;
  // Comes after the processes have been ended, since they write their logs here. fixedPort_ is
  // left alone, so a port given to SetPort also holds for the next Start.
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
  port_ = 0;
}

}  // namespace icecastfixture
