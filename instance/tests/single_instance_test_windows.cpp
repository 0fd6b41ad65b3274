// The guard's pipe belongs to one user and logon session: named after
// both, owned by that user and open to them alone. A pipe of the name that
// someone else made first is never taken for our running instance.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <QStringList>
#include <mutex>
#include <vector>

#include "guard_test_support.h"
#include "qstring_print.h"

namespace guard_test {

PrivateNames::PrivateNames() = default;

}  // namespace guard_test

namespace {

using guard_test::Ask;
using guard_test::WhileServing;

const QString kProgram = QStringLiteral("C:/Program Files/Elsewhere/player-under-test.exe");

std::vector<unsigned char> Me() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char info[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, info, sizeof info, &size));
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info)->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

QString Text(std::vector<unsigned char> sid) {
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(sid.data(), &text));
  const QString result = QString::fromWCharArray(text);
  LocalFree(text);
  return result;
}

// A plain client of the guard's pipe, as any program of this user could be.
class RawClient {
 public:
  // Serving the guard meanwhile: it makes a new pipe instance for the
  // next client from its event loop.
  explicit RawClient(const QString& name) {
    testsupport::PumpUntil(
        [&] {
          pipe_ = CreateFileW(name.toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
          return pipe_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY;
        },
        std::chrono::seconds(5));
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool open() const { return pipe_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return pipe_; }
  bool Send(const QByteArray& bytes) {
    DWORD n = 0;
    return WriteFile(pipe_, bytes.constData(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == static_cast<DWORD>(bytes.size());
  }
  // What the guard has sent so far; `closed` once its end is closed with
  // nothing left to read.
  QByteArray Received(bool* closed) {
    DWORD available = 0;
    *closed = false;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
      *closed = GetLastError() == ERROR_BROKEN_PIPE;
      return received_;
    }
    if (available > 0) {
      QByteArray chunk(static_cast<qsizetype>(available), '\0');
      DWORD n = 0;
      if (ReadFile(pipe_, chunk.data(), available, &n, nullptr)) received_.append(chunk.left(n));
    }
    return received_;
  }
  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  QByteArray received_;
};

// Collects the warnings the guard prints while it lives.
class Warnings {
 public:
  Warnings() {
    Instance() = this;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtWarningMsg) return;
      const std::lock_guard<std::mutex> lock(Instance()->mutex_);
      Instance()->texts_ << text;
    });
  }
  ~Warnings() {
    qInstallMessageHandler(previous_);
    Instance() = nullptr;
  }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;
  QString All() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return texts_.join(u'\n');
  }

 private:
  static Warnings*& Instance() {
    static Warnings* instance = nullptr;
    return instance;
  }
  QtMessageHandler previous_ = nullptr;
  std::mutex mutex_;
  QStringList texts_;
};

TEST(SingleInstanceGuard, PipeIsNamedForThisUserAndSessionOwnedByThemAndOpenToThemAlone) {
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  std::vector<unsigned char> me = Me();
  const QString name = SingleInstanceGuard::ServerNameFor(kProgram);
  EXPECT_TRUE(name.startsWith(QStringLiteral("\\\\.\\pipe\\sorvela-radio-player-%1-%2-").arg(Text(me)).arg(session)))
      << name.toStdString();
  EXPECT_TRUE(SingleInstanceGuard::RuntimeFolder().isEmpty());

  SingleInstanceGuard guard(name);
  ASSERT_TRUE(guard.Acquire());
  RawClient client(name);
  ASSERT_TRUE(client.open());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(EqualSid(owner, me.data())) << "the pipe is this user's";
  // One entry: this user, with full access. Nobody else is listed, so
  // nobody else (not Everyone, as in a pipe's default list) may open it.
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), me.data()));
  EXPECT_TRUE((allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS || allowed->Mask == GENERIC_ALL) << allowed->Mask;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "no entries inherited";
  LocalFree(descriptor);
}

TEST(SingleInstanceGuard, AnswersEveryAskerWhateverOtherClientsSend) {
  const guard_test::ScopedEnv hooks("SORVELA_TEST_HOOKS", QByteArray());
  const QString name = SingleInstanceGuard::ServerNameFor(kProgram);
  SingleInstanceGuard guard(name);
  ASSERT_TRUE(guard.Acquire());
  // One client says nothing and stays; one says nothing and goes away; one
  // sends a flood with no end of line; one a line of junk.
  RawClient silent(name);
  RawClient gone(name);
  RawClient flood(name);
  RawClient junk(name);
  ASSERT_TRUE(silent.open() && gone.open() && flood.open() && junk.open());
  gone.Close();
  ASSERT_TRUE(flood.Send(QByteArray(1000, 'x')));
  ASSERT_TRUE(junk.Send(QByteArray("\x01\xff\xfe junk \r\n", 11)));

  EXPECT_EQ(Ask(name, QStringLiteral("raise")), QStringLiteral("ok"));
  EXPECT_EQ(guard.RaiseRequests(), 1);
  bool closed = false;
  EXPECT_TRUE(testsupport::PumpUntil([&] { return junk.Received(&closed).endsWith('\n') || closed; },
                                     std::chrono::seconds(5)));
  EXPECT_EQ(junk.Received(&closed), QByteArray("unknown\n"));
  // The flood was not ours: its connection is closed, with no answer.
  EXPECT_TRUE(testsupport::PumpUntil([&] { return flood.Received(&closed).isEmpty() && closed; },
                                     std::chrono::seconds(5)));
  EXPECT_TRUE(flood.Received(&closed).isEmpty());
  // The silent one is still connected and has been sent nothing.
  EXPECT_TRUE(silent.Received(&closed).isEmpty());
  EXPECT_FALSE(closed);
  // A second start finds the first and asks it to the front, while the
  // silent client still waits.
  SingleInstanceGuard second(name);
  EXPECT_FALSE(WhileServing([&] { return second.Acquire(); }));
  EXPECT_EQ(guard.RaiseRequests(), 2);
}

TEST(SingleInstanceGuard, ANameSomeoneElseMadeFirstLeavesUsUnguardedAndIsToldNothing) {
  const struct {
    const char* what;
    const wchar_t* sddl;
  } cases[] = {
      // Another user's pipe (here: the system's) that anyone may open.
      {"owned by another user", L"O:SYD:(A;;GA;;;WD)"},
      // A pipe nobody may open.
      {"open to nobody", L"D:P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = SingleInstanceGuard::ServerNameFor(kProgram + QString::fromLatin1(c.what));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE squatter = CreateNamedPipeW(name.toStdWString().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                             &attributes);
    const DWORD created = GetLastError();
    LocalFree(descriptor);
    if (squatter == INVALID_HANDLE_VALUE && created == ERROR_INVALID_OWNER) {
      // Windows lets only a privileged user give a pipe another owner.
      GTEST_SKIP() << "no pipe with another owner can be made here";
    }
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << created;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(squatter, &overlapped);

    Warnings warnings;
    SingleInstanceGuard guard(name);
    EXPECT_TRUE(guard.Acquire()) << "the program runs";
    EXPECT_TRUE(warnings.All().contains(QStringLiteral("running without it"))) << warnings.All().toStdString();
    // Whatever it is, it heard no "raise" from us.
    char byte = 0;
    DWORD n = 0;
    OVERLAPPED read{};
    read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool got = ReadFile(squatter, &byte, 1, nullptr, &read);
    if (!got && GetLastError() == ERROR_IO_PENDING) {
      got = WaitForSingleObject(read.hEvent, 500) == WAIT_OBJECT_0;
      if (!got) CancelIoEx(squatter, &read);
      got = GetOverlappedResult(squatter, &read, &n, TRUE) && n > 0;
    }
    EXPECT_FALSE(got) << "sent: " << byte;
    CloseHandle(read.hEvent);
    CloseHandle(overlapped.hEvent);
    CloseHandle(squatter);
  }
}

}  // namespace
