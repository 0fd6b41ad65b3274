// The single-instance guard's socket belongs to one user: it lies in a
// folder nobody else may enter, under a name keyed on the numeric user id,
// so another user can neither take it first nor share it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "guard_test_support.h"

namespace guard_test {

PrivateNames::PrivateNames() {
  EXPECT_TRUE(runtime_.isValid());
  EXPECT_EQ(chmod(QFile::encodeName(runtime_.path()).constData(), 0700), 0);
  xdg_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

}  // namespace guard_test

namespace {

using guard_test::Ask;
using guard_test::ScopedEnv;
using guard_test::WhileServing;

const QString kProgram = QStringLiteral("/opt/elsewhere/player-under-test");

int Mode(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

TEST(SingleInstanceGuard, SocketLiesInThePrivateRuntimeFolderOrInAPrivateFolderOfOurOwn) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // The fallback folder is made in the temporary folder: this test's own.
  const ScopedEnv tmp("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
  ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("tmp"))));
  const QString runtime = root.filePath(QStringLiteral("runtime"));
  const QString fallback = root.filePath(QStringLiteral("tmp/sorvela-radio-player-%1").arg(geteuid()));

  const struct {
    const char* what;
    int mode;  // of the runtime folder; -1: a file there, 0: unset
    QString folder;
  } cases[] = {
      {"private runtime folder", 0700, runtime},
      {"runtime folder open to others", 0755, fallback},
      {"runtime folder writable by all", 0777, fallback},
      {"a file instead of a folder", -1, fallback},
      {"no runtime folder", 0, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(runtime).removeRecursively();
    QFile::remove(runtime);
    if (c.mode > 0) {
      ASSERT_TRUE(QDir().mkpath(runtime));
      ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), static_cast<mode_t>(c.mode)), 0);
    } else if (c.mode < 0) {
      QFile file(runtime);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const ScopedEnv xdg("XDG_RUNTIME_DIR", c.mode == 0 ? QByteArray() : QFile::encodeName(runtime));
    const QString name = SingleInstanceGuard::ServerNameFor(kProgram);
    EXPECT_EQ(QFileInfo(name).absolutePath(), c.folder) << name.toStdString();
    EXPECT_EQ(Mode(QFileInfo(name).absolutePath()), 0700);
  }

  // A fallback folder someone else made (here: open to all) is not used.
  const ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
  ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
  EXPECT_NE(QFileInfo(SingleInstanceGuard::ServerNameFor(kProgram)).absolutePath(), fallback);
  chmod(QFile::encodeName(fallback).constData(), 0700);
}

TEST(SingleInstanceGuard, NameIsKeyedOnTheNumericUserNotOnUSER) {
  const QString name = SingleInstanceGuard::ServerNameFor(kProgram);
  {
    const ScopedEnv user("USER", "somebody-else");
    EXPECT_EQ(SingleInstanceGuard::ServerNameFor(kProgram), name);
  }
  EXPECT_NE(SingleInstanceGuard::ServerNameFor(QStringLiteral("/opt/other/player")), name);
}

TEST(SingleInstanceGuard, AnotherUserCannotListenOnTheNameFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const QString name = SingleInstanceGuard::ServerNameFor(kProgram);
  // User "nobody" (65534) tries to listen on the name and says how it went.
  QProcess other;
  other.start(QStringLiteral("python3"),
              {QStringLiteral("-c"), QStringLiteral("import os,socket,sys\n"
                                                    "os.setgid(65534); os.setuid(65534)\n"
                                                    "s=socket.socket(socket.AF_UNIX)\n"
                                                    "try:\n"
                                                    "  s.bind(sys.argv[1]); print('listening')\n"
                                                    "except OSError as e: print('refused')\n"),
               name});
  ASSERT_TRUE(other.waitForFinished(10000));
  EXPECT_EQ(other.readAllStandardOutput().trimmed(), "refused");

  SingleInstanceGuard guard(name);
  EXPECT_TRUE(guard.Acquire());
  EXPECT_TRUE(QFileInfo(name).exists()) << "the guard listens on its name";
}

// A raw client of the guard's socket, as any program of this user could be.
int RawClient(const QString& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(name);
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstanceGuard, AnswersEveryAskerWhateverOtherClientsSend) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
  const ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const ScopedEnv hooks("SORVELA_TEST_HOOKS", QByteArray());
  const QString name = SingleInstanceGuard::ServerNameFor(kProgram);
  {
    SingleInstanceGuard guard(name);
    ASSERT_TRUE(guard.Acquire());
    EXPECT_EQ(Mode(name) & 0777, 0600) << "the socket is this user's alone";
    // One client says nothing and stays; another sends a flood with no end of line.
    const int silent = RawClient(name);
    const int flood = RawClient(name);
    ASSERT_GE(silent, 0);
    ASSERT_GE(flood, 0);
    const QByteArray junk(1000, 'x');
    ASSERT_EQ(::send(flood, junk.constData(), static_cast<std::size_t>(junk.size()), MSG_NOSIGNAL), junk.size());

    EXPECT_EQ(Ask(name, QStringLiteral("raise")), QStringLiteral("ok"));
    EXPECT_EQ(guard.RaiseRequests(), 1);
    // Test hooks are off: these are unknown like any other word.
    EXPECT_EQ(Ask(name, QStringLiteral("status")), QStringLiteral("unknown"));
    EXPECT_EQ(Ask(name, QStringLiteral("exit")), QStringLiteral("unknown"));
    EXPECT_EQ(Ask(name, QStringLiteral("about")), QStringLiteral("unknown"));
    // The flood was not ours: its connection is closed, with no answer.
    char byte = 0;
    EXPECT_TRUE(testsupport::PumpUntil([&] { return ::recv(flood, &byte, 1, MSG_DONTWAIT) == 0; }, std::chrono::seconds(5)));
    ::close(silent);
    ::close(flood);
    // A second start finds the first and asks it to the front.
    SingleInstanceGuard second(name);
    EXPECT_FALSE(WhileServing([&] { return second.Acquire(); }));
    EXPECT_EQ(guard.RaiseRequests(), 2);
  }
  EXPECT_FALSE(QFileInfo::exists(name)) << "the socket goes with the guard";
}

}  // namespace
