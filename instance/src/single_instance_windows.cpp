// The Windows side: a named pipe per executable, user and logon session,
// open to this user alone and served from the guard thread's event loop
// with overlapped I/O.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <QTimer>
#include <QWinEventNotifier>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "single_instance.h"
#include "single_instance_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using single_instance::kLineLimit;

// What a pipe instance buffers each way: far more than a line.
constexpr DWORD kPipeBuffer = 4096;

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// The current user's SID; empty when the process token cannot tell.
std::vector<unsigned char> CurrentUser() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

PSID AsSid(std::vector<unsigned char>& sid) { return sid.empty() ? nullptr : static_cast<PSID>(sid.data()); }

QString SidText(std::vector<unsigned char> sid) {
  LPWSTR text = nullptr;
  if (sid.empty() || !ConvertSidToStringSidW(AsSid(sid), &text)) return QStringLiteral("unknown");
  const QString result = QString::fromWCharArray(text);
  LocalFree(text);
  return result;
}

DWORD MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// Waits until the deadline for the overlapped operation just started on
// `pipe` to end; one still under way then is cancelled (a cancelled pipe
// operation ends at once).
bool Finish(HANDLE pipe, OVERLAPPED* overlapped, DWORD* bytes, Clock::time_point deadline) {
  if (WaitForSingleObject(overlapped->hEvent, MillisecondsLeft(deadline)) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, overlapped);
    GetOverlappedResult(pipe, overlapped, bytes, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, overlapped, bytes, FALSE) != 0;
}

// Starts an overlapped write or read: true when it is done or under way.
bool Started(BOOL result) { return result || GetLastError() == ERROR_IO_PENDING; }

bool WriteAll(HANDLE pipe, HANDLE event, const QByteArray& bytes, Clock::time_point deadline) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD written = 0;
  const auto size = static_cast<DWORD>(bytes.size());
  return Started(WriteFile(pipe, bytes.constData(), size, nullptr, &overlapped)) &&
         Finish(pipe, &overlapped, &written, deadline) && written == size;
}

// A client end of the pipe, or none (with the reason in *error) when nobody
// serves the name, or may not open it, before the deadline.
Handle OpenPipe(const std::wstring& name, Clock::time_point deadline, DWORD* error) {
  for (;;) {
    // Anonymous: whoever serves the name learns nothing of us.
    Handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
    if (pipe) return pipe;
    *error = GetLastError();
    const DWORD left = MillisecondsLeft(deadline);
    // Every instance is busy with a client: wait for one, up to the deadline.
    if (*error != ERROR_PIPE_BUSY || left == 0) return Handle();
    if (!WaitNamedPipeW(name.c_str(), left)) Sleep(10);
  }
}

// Sends a command line on a connected client end; its answer, or empty.
QString Talk(HANDLE pipe, const QString& command, Clock::time_point deadline) {
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event || !WriteAll(pipe, event.get(), single_instance::Line(command), deadline)) return QString();
  QByteArray answer;
  char buffer[512];
  while (!single_instance::AnswerComplete(answer)) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD n = 0;
    // ERROR_BROKEN_PIPE: the instance closed its end after the answer.
    if (!Started(ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped)) ||
        !Finish(pipe, &overlapped, &n, deadline) || n == 0)
      break;
    answer.append(buffer, static_cast<qsizetype>(n));
  }
  return single_instance::AnswerText(answer);
}

// The pipe's owner is this user. Anyone can create a pipe of any name, but
// only with an owner from their own token: a name taken first by another
// user is not our running instance.
bool OwnedBy(HANDLE pipe, std::vector<unsigned char>& user) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool same = owner != nullptr && !user.empty() && EqualSid(owner, AsSid(user));
  LocalFree(descriptor);
  return same;
}

QByteArray Printable(const std::wstring& name) { return QString::fromStdWString(name).toLocal8Bit(); }

}  // namespace

// The pipe's instances: one waits for the next client, the others each
// hold a client until its first line has been answered.
struct SingleInstanceGuard::Server {
  struct Connection {
    enum class State {
      kWaiting,    // for a client (ConnectNamedPipe under way)
      kConnected,  // a client came before ConnectNamedPipe was called
      kReading,    // the client's line
    };
    ~Connection();
    State state = State::kWaiting;
    // An operation is under way on `overlapped`: the system writes into it
    // until the operation ends.
    bool pending = false;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    QWinEventNotifier* notifier = nullptr;
    QByteArray line;
    char buffer[kLineLimit + 1];
  };

  Server(SingleInstanceGuard* owner, std::wstring pipeName, std::vector<unsigned char> user);
  ~Server();
  // A new instance waiting for a client; false with the reason in *error.
  bool Listen(bool first, DWORD* error);
  void EnsureListening();
  void Wake(quint64 id);           // an operation of connection `id` ended
  void Read(quint64 id);           // reads until a read is under way
  bool Answered(quint64 id);       // true once the connection is done with
  void Drop(quint64 id);

  SingleInstanceGuard* guard;
  std::wstring name;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  std::map<quint64, std::unique_ptr<Connection>> connections;
  quint64 nextId = 1;
  quint64 waiting = 0;  // the instance waiting for a client, if any
};

SingleInstanceGuard::Server::Connection::~Connection() {
  if (pending) {
    CancelIoEx(pipe, &overlapped);
    DWORD n = 0;
    GetOverlappedResult(pipe, &overlapped, &n, TRUE);
  }
  // Closed, not disconnected: a client still reads the answer written last.
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  if (event != nullptr) CloseHandle(event);
}

SingleInstanceGuard::Server::Server(SingleInstanceGuard* owner, std::wstring pipeName, std::vector<unsigned char> user)
    : guard(owner), name(std::move(pipeName)) {
  // Owned by this user, who alone may open it or add instances (nobody
  // else, not even the administrators, is in the list).
  const std::wstring sid = SidText(std::move(user)).toStdWString();
  const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    descriptor = nullptr;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
}

SingleInstanceGuard::Server::~Server() {
  for (auto& [id, connection] : connections) delete connection->notifier;
  connections.clear();
  if (descriptor != nullptr) LocalFree(descriptor);
}

bool SingleInstanceGuard::Server::Listen(bool first, DWORD* error) {
  if (descriptor == nullptr) {
    *error = ERROR_INVALID_SECURITY_DESCR;
    return false;  // never a pipe with the default descriptor: everyone may read that one
  }
  auto connection = std::make_unique<Connection>();
  // The first instance of the name wins: a second guard's creation fails.
  connection->pipe = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
      kPipeBuffer, kPipeBuffer, 0, &attributes);
  if (connection->pipe == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  connection->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (connection->event == nullptr) {
    *error = GetLastError();
    return false;
  }
  connection->overlapped.hEvent = connection->event;
  if (!ConnectNamedPipe(connection->pipe, &connection->overlapped)) {
    const DWORD result = GetLastError();
    if (result == ERROR_PIPE_CONNECTED || result == ERROR_NO_DATA) {
      // A client came already (and may have gone: its read says so).
      connection->state = Connection::State::kConnected;
      SetEvent(connection->event);
    } else if (result == ERROR_IO_PENDING) {
      connection->pending = true;
    } else {
      *error = result;
      return false;
    }
  } else {
    connection->state = Connection::State::kConnected;
    SetEvent(connection->event);
  }
  const quint64 id = nextId++;
  connection->notifier = new QWinEventNotifier(connection->event, guard);
  QObject::connect(connection->notifier, &QWinEventNotifier::activated, guard, [this, id] { Wake(id); });
  connections.emplace(id, std::move(connection));
  waiting = id;
  return true;
}

void SingleInstanceGuard::Server::EnsureListening() {
  if (waiting != 0) return;
  DWORD error = 0;
  // Without one, later starts find the name busy until a connection ends
  // and this is tried again.
  if (!Listen(false, &error))
    qWarning("single-instance guard: no new instance of %s (%s)", Printable(name).constData(),
             qPrintable(qt_error_string(static_cast<int>(error))));
}

void SingleInstanceGuard::Server::Wake(quint64 id) {
  const auto it = connections.find(id);
  if (it == connections.end()) return;
  Connection& connection = *it->second;
  // Reset before asking, so an end that comes meanwhile wakes us again.
  ResetEvent(connection.event);
  DWORD n = 0;
  if (connection.state != Connection::State::kConnected) {
    if (!connection.pending) return;
    const bool done = GetOverlappedResult(connection.pipe, &connection.overlapped, &n, FALSE) != 0;
    if (!done && GetLastError() == ERROR_IO_INCOMPLETE) return;
    connection.pending = false;
    if (!done) {
      // The client went away (with a waiting instance: before it connected).
      Drop(id);
      EnsureListening();
      return;
    }
  }
  if (connection.state != Connection::State::kReading) {
    connection.state = Connection::State::kReading;
    waiting = 0;
    EnsureListening();
    Read(id);
    return;
  }
  connection.line.append(connection.buffer, static_cast<qsizetype>(n));
  if (!Answered(id)) Read(id);
  EnsureListening();
}

void SingleInstanceGuard::Server::Read(quint64 id) {
  for (;;) {
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& connection = *it->second;
    connection.overlapped = OVERLAPPED{};
    connection.overlapped.hEvent = connection.event;
    if (ReadFile(connection.pipe, connection.buffer, sizeof connection.buffer, nullptr, &connection.overlapped)) {
      // Done at once (its event is set too; the next read resets it).
      DWORD n = 0;
      GetOverlappedResult(connection.pipe, &connection.overlapped, &n, FALSE);
      connection.line.append(connection.buffer, static_cast<qsizetype>(n));
      if (Answered(id)) return;
      continue;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
      connection.pending = true;
      return;  // Wake comes with the bytes
    }
    Drop(id);  // closed before a whole line
    return;
  }
}

bool SingleInstanceGuard::Server::Answered(quint64 id) {
  Connection& connection = *connections.at(id);
  QString command;
  switch (single_instance::ParseRequest(connection.line, &command)) {
    case single_instance::Request::kIncomplete:
      return false;
    case single_instance::Request::kNotOurs:
      Drop(id);
      return true;
    case single_instance::Request::kLine:
      break;
  }
  // The write below sets the same event: it is no read of the client's.
  connection.notifier->setEnabled(false);
  After after = After::kNothing;
  const QString answer = guard->Answer(command, &after);
  // A short answer to a waiting asker: the pipe's buffer takes it whole;
  // one that does not read it in a second is not waited for longer.
  WriteAll(connection.pipe, connection.event, single_instance::Line(answer), Clock::now() + std::chrono::seconds(1));
  Drop(id);
  guard->Run(after);
  return true;
}

void SingleInstanceGuard::Server::Drop(quint64 id) {
  const auto it = connections.find(id);
  if (it == connections.end()) return;
  QWinEventNotifier* notifier = it->second->notifier;
  notifier->setEnabled(false);
  // Later: it may be the notifier whose signal is being handled.
  notifier->deleteLater();
  if (waiting == id) waiting = 0;
  connections.erase(it);
}

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)), testHooks_(single_instance::TestHooksRequested()) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::RuntimeFolder() { return QString(); }

QString SingleInstanceGuard::ServerNameFor(const QString& executablePath) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return QStringLiteral("\\\\.\\pipe\\sorvela-radio-player-%1-%2-%3")
      .arg(SidText(CurrentUser()))
      .arg(session)
      .arg(single_instance::Digest(single_instance::FoldedPath(executablePath)));
}

QString SingleInstanceGuard::SendCommand(const QString& serverName, const QString& command, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  DWORD error = 0;
  const Handle pipe = OpenPipe(serverName.toStdWString(), deadline, &error);
  return pipe ? Talk(pipe.get(), command, deadline) : QString();
}

bool SingleInstanceGuard::Acquire() {
  const std::wstring name = name_.toStdWString();
  // Running without the guard beats not running at all.
  const auto unguarded = [&name](const char* what, DWORD error) {
    qWarning("single-instance guard: %s %s (%s); running without it", what, Printable(name).constData(),
             qPrintable(qt_error_string(static_cast<int>(error))));
    return true;
  };
  std::vector<unsigned char> me = CurrentUser();
  if (me.empty()) return unguarded("no user to listen on", GetLastError());
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  DWORD error = ERROR_SUCCESS;
  // Two instances starting at the same moment: one creates the first pipe
  // instance, the other's creation fails and it looks again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Handle pipe = OpenPipe(name, deadline, &error);
    if (pipe) {
      if (!OwnedBy(pipe.get(), me)) return unguarded("another user holds", ERROR_ACCESS_DENIED);
      // Someone of ours serves the name: that instance runs, even if it is
      // slow to answer. It may take the focus when it comes to the front.
      ULONG server = 0;
      if (GetNamedPipeServerProcessId(pipe.get(), &server)) AllowSetForegroundWindow(server);
      Talk(pipe.get(), QStringLiteral("raise"), Clock::now() + std::chrono::seconds(3));
      return false;
    }
    // A pipe of that name we may not open is nobody's of ours.
    if (error == ERROR_ACCESS_DENIED) return unguarded("another user holds", error);
    // Nobody serves it (or every instance stayed busy): try to be the first.
    auto server = std::make_unique<Server>(this, name, me);
    if (server->Listen(true, &error)) {
      server_ = std::move(server);
      return true;
    }
    if (error != ERROR_ACCESS_DENIED) break;
  }
  return unguarded("cannot listen on", error);
}
