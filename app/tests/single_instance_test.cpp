// The single-instance guard's socket counts only for the same user: another
// user listening on the name must not keep this user's player from starting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "form_test_support.h"
#include "single_instance.h"

namespace {

TEST(SingleInstanceGuard, AnotherUsersListenerOnTheNameIsNotARunningInstance) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const QString name = SingleInstanceGuard::ServerNameFor(QStringLiteral("/opt/elsewhere/player-under-test"));
  const QString path = QDir(QDir::tempPath()).filePath(name);
  QFile::remove(path);
  // A listener of user "nobody" (65534) that answers every line with "ok"
  // and ends by itself after a while.
  QProcess other;
  other.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
                          "import os,socket,sys,time\n"
                          "os.setgid(65534); os.setuid(65534)\n"
                          "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)\n"
                          "print('up', flush=True); s.settimeout(20)\n"
                          "try:\n"
                          "  while True:\n"
                          "    c,_=s.accept(); c.settimeout(5)\n"
                          "    try: c.recv(256); c.sendall(b'ok\\n')\n"
                          "    except OSError: pass\n"
                          "    c.close()\n"
                          "except OSError: pass\n"),
                          path});
  ASSERT_TRUE(other.waitForStarted(10000));
  ASSERT_TRUE(other.waitForReadyRead(10000)) << other.readAllStandardError().toStdString();
  ASSERT_EQ(other.readLine().trimmed(), "up");

  SingleInstanceGuard guard(name);
  EXPECT_TRUE(guard.Acquire()) << "a listener of another user was taken for this user's running instance";

  other.kill();
  other.waitForFinished(5000);
  QFile::remove(path);
}

}  // namespace
