// The POSIX side: a local socket in the user's private runtime folder.
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include "single_instance.h"
#include "single_instance_protocol.h"

// Plain local sockets: Qt's own would bring Qt Network and its Kerberos
// and proxy libraries into the process for one line each way.
namespace {

using Clock = std::chrono::steady_clock;
using single_instance::kLineLimit;

// Where a name lives: a path as it is, a bare name in the temporary folder.
QByteArray SocketPath(const QString& name) {
  return QFile::encodeName(QFileInfo(name).isAbsolute() ? name : QDir(QDir::tempPath()).filePath(name));
}

bool FillAddress(const QByteArray& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  return true;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A connected, non-blocking socket to `path`, or -1 when nobody listens
// there within the deadline.
int Connect(const QByteArray& path, Clock::time_point deadline) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return -1;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return -1;
  // A full backlog answers EAGAIN on a local socket: try again until the deadline.
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    if (Clock::now() >= deadline) return -1;
    ::poll(nullptr, 0, 10);
  }
  return fd.Release();
}

bool WriteAll(int fd, const QByteArray& bytes, Clock::time_point deadline) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The socket's name lies in a folder every user can write to, so anyone can
// listen on it first; only a listener of this user is our running instance.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == geteuid();
}

}  // namespace

// The listening socket and its connections, served from the event loop of
// the guard's thread.
struct SingleInstanceGuard::Server {
  // One connection: its bytes until the first line.
  struct Client {
    QSocketNotifier* notifier = nullptr;
    QByteArray line;
  };

  Server(SingleInstanceGuard* owner, int fd);
  ~Server();
  void Serve();       // takes every waiting connection
  void Read(int fd);  // a client's bytes; answers its first line
  void Drop(int fd);

  SingleInstanceGuard* guard;
  int listener;
  QSocketNotifier* listenNotifier;
  std::map<int, Client> clients;
};

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)), testHooks_(single_instance::TestHooksRequested()) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (server_ == nullptr) return;
  server_.reset();
  // Nobody listens on it any more: the next instance starts clean.
  ::unlink(SocketPath(name_).constData());
}

QString SingleInstanceGuard::RuntimeFolder() {
  const uid_t me = geteuid();
  // Ours alone: a folder (not a link to one) of this user that nobody else
  // may enter, so nobody else can take the name or remove the socket.
  auto privateFolder = [me](const QByteArray& path) {
    struct stat st {};
    return !path.isEmpty() && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
           (st.st_mode & 077) == 0;
  };
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (privateFolder(runtime)) return QFile::decodeName(runtime);
  // No usable runtime folder: one of our own in the temporary folder.
  const QByteArray own =
      QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("sorvela-radio-player-%1").arg(me)));
  if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return QString();
  return privateFolder(own) ? QFile::decodeName(own) : QString();
}

QString SingleInstanceGuard::ServerNameFor(const QString& executablePath) {
  // The numeric user, not $USER: after `su` without `-` the name stays.
  const QString user = QString::number(geteuid());
  const QString name = QStringLiteral("sorvela-radio-player-") +
                       single_instance::Digest(single_instance::FoldedPath(executablePath) + QChar(u'\n') + user);
  const QString folder = RuntimeFolder();
  return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString SingleInstanceGuard::SendCommand(const QString& serverName, const QString& command, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Fd fd(Connect(SocketPath(serverName), deadline));
  if (fd.get() < 0 || !WriteAll(fd.get(), single_instance::Line(command), deadline)) return QString();
  QByteArray answer;
  char buffer[512];
  while (!single_instance::AnswerComplete(answer)) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(fd.get(), POLLIN, deadline)) break;
    } else {
      break;  // closed, or an error
    }
  }
  return single_instance::AnswerText(answer);
}

bool SingleInstanceGuard::Acquire() {
  // Two instances starting at the same moment take turns here, with a lock
  // file beside the socket.
  QLockFile lock(QFile::decodeName(SocketPath(name_)) + QStringLiteral(".lock"));
  // A lock left by a process that died is taken over after a while.
  lock.setStaleLockTime(5000);
  if (!lock.tryLock(10000)) qWarning("single-instance guard: lock busy, going on");
  const QByteArray path = SocketPath(name_);
  {
    Fd probe(Connect(path, Clock::now() + std::chrono::seconds(3)));
    if (probe.get() >= 0 && PeerIsThisUser(probe.get())) {
      // Someone listens: that instance runs, even if it is slow to answer.
      probe.Reset();
      SendCommand(name_, QStringLiteral("raise"), 3000);
      return false;
    }
  }
  // Nobody of ours listens: a socket left behind by a crashed instance is
  // stale. One of another user's stays (it cannot be removed) and binding
  // fails below.
  ::unlink(path.constData());
  sockaddr_un address;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const char* failed = nullptr;
  if (!FillAddress(path, &address)) {
    failed = "the name is too long for a socket";
  } else if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failed = std::strerror(errno);
  } else if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), 8) != 0) {
    failed = std::strerror(errno);
    ::unlink(path.constData());
  }
  if (failed != nullptr) {
    // Only this user can get in the way now (a full disk, a name too long
    // for a socket): running without the guard beats not running at all.
    qWarning("single-instance guard: cannot listen on %s (%s); running without it", path.constData(), failed);
    return true;
  }
  server_ = std::make_unique<Server>(this, fd.Release());
  return true;
}

SingleInstanceGuard::Server::Server(SingleInstanceGuard* owner, int fd)
    : guard(owner), listener(fd), listenNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, owner)) {
  QObject::connect(listenNotifier, &QSocketNotifier::activated, owner, [this] { Serve(); });
}

SingleInstanceGuard::Server::~Server() {
  for (auto& [fd, client] : clients) {
    delete client.notifier;
    ::close(fd);
  }
  delete listenNotifier;
  ::close(listener);
}

void SingleInstanceGuard::Server::Serve() {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nobody else waits; anything else: the next wake tries again
    }
    Client& client = clients[fd];
    client.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, guard);
    QObject::connect(client.notifier, &QSocketNotifier::activated, guard, [this, fd] { Read(fd); });
    // The request may have arrived with the connection.
    Read(fd);
  }
}

void SingleInstanceGuard::Server::Drop(int fd) {
  const auto it = clients.find(fd);
  if (it == clients.end()) return;
  it->second.notifier->setEnabled(false);
  it->second.notifier->deleteLater();
  ::close(fd);
  clients.erase(it);
}

void SingleInstanceGuard::Server::Read(int fd) {
  const auto it = clients.find(fd);
  if (it == clients.end()) return;
  QByteArray& line = it->second.line;
  char buffer[kLineLimit + 1];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      line.append(buffer, n);
      if (line.contains('\n') || line.size() > kLineLimit) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;  // the rest of the line comes later
    } else {
      Drop(fd);  // closed before a whole line
      return;
    }
  }
  QString command;
  if (single_instance::ParseRequest(line, &command) != single_instance::Request::kLine) {
    Drop(fd);  // anything longer is not ours
    return;
  }
  After after = After::kNothing;
  const QString answer = guard->Answer(command, &after);
  // A short answer to a waiting asker: the socket's buffer takes it whole;
  // one that does not read it in a second is not waited for longer.
  WriteAll(fd, single_instance::Line(answer), Clock::now() + std::chrono::seconds(1));
  Drop(fd);
  guard->Run(after);
}
