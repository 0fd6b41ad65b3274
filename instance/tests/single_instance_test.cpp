// What the guard does the same on every system: one instance per
// executable (letter case ignored) and the one-line protocol with its test
// hooks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "guard_test_support.h"
#include "qstring_print.h"

namespace {

using guard_test::Ask;
using guard_test::PrivateNames;
using guard_test::ScopedEnv;
using guard_test::WhileServing;

#ifdef Q_OS_WIN
// The tests here only turn this path into a guard name; nothing starts a program from it.
const QString kProgram = QStringLiteral("C:/Program Files/Elsewhere/player-under-test.exe");
#else
const QString kProgram = QStringLiteral("/opt/elsewhere/player-under-test");
#endif

TEST(SingleInstanceGuard, OneNamePerExecutableLetterCaseIgnored) {
  // Made before any name is asked for: on POSIX it points XDG_RUNTIME_DIR at its own folder, and
  // it must outlive the names and guards that rely on that.
  const PrivateNames names;
  const struct {
    QString a, b;
    bool same;
  } cases[] = {
      {QStringLiteral("/opt/elsewhere/player"), QStringLiteral("/OPT/Elsewhere/PLAYER"), true},
      {QStringLiteral("/opt/elsewhere/player"), QStringLiteral("/opt/elsewhere/bin/../player"), true},
      {QStringLiteral("player"), QDir::current().filePath(QStringLiteral("player")), true},
      {QStringLiteral("/opt/elsewhere/player"), QStringLiteral("/opt/elsewhere/player2"), false},
      {QStringLiteral("/opt/a/player"), QStringLiteral("/opt/b/player"), false},
#ifdef Q_OS_WIN
      {QStringLiteral("C:\\Program Files\\Elsewhere\\Player.exe"), QStringLiteral("c:/program files/elsewhere/PLAYER.EXE"), true},
      {QStringLiteral("C:\\Elsewhere\\player.exe"), QStringLiteral("D:\\Elsewhere\\player.exe"), false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.a + QStringLiteral(" | ") + c.b).toStdString());
    // One check serves both kinds of row: "player" and "player2" must give different names, while
    // "bin/../player" and "player" in the same folder must give equal ones.
    EXPECT_EQ(names.For(c.a) == names.For(c.b), c.same) << names.For(c.a).toStdString();
  }
}

TEST(SingleInstanceGuard, ASecondGuardOfTheProgramIsRefusedAndRaisesTheFirstOnce) {
  const PrivateNames names;
  const QString name = names.For(kProgram);
  {
    SingleInstanceGuard first(name);
    int raised = 0;
    first.onRaise = [&raised] { ++raised; };
    ASSERT_TRUE(first.Acquire());
    SingleInstanceGuard second(name);
    // Acquire has to run on another thread here, because the first guard answers from this
    // thread's event loop. Called directly, it would hold up the very loop that must reply.
    EXPECT_FALSE(WhileServing([&] { return second.Acquire(); }));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(first.RaiseRequests(), 1);
    // Another executable has its own guard, and raises nobody.
    SingleInstanceGuard other(names.For(kProgram + QStringLiteral("-2")));
    EXPECT_TRUE(WhileServing([&] { return other.Acquire(); }));
    EXPECT_EQ(raised, 1);
  }
  // The first one gone, the name is free again.
  SingleInstanceGuard next(name);
  // No other guard holds the name now, so this call needs no answer from this thread and can run
  // on it directly.
  EXPECT_TRUE(next.Acquire());
  // A true Acquire alone does not prove that the guard listens, as it may also let the program run
  // unguarded. An answer to a command does.
  EXPECT_EQ(Ask(name, QStringLiteral("raise")), QStringLiteral("ok"));
}

TEST(SingleInstanceGuard, TestHooksAnswerOnlyWhenTheEnvironmentAsksForThem) {
  const PrivateNames names;
  for (const bool hooks : {false, true}) {
    SCOPED_TRACE(hooks ? "SORVELA_TEST_HOOKS=1" : "no test hooks");
    // The null QByteArray unsets the variable, so the first round also holds when the caller's
    // environment has it set.
    const ScopedEnv env("SORVELA_TEST_HOOKS", hooks ? QByteArray("1") : QByteArray());
    const QString name = names.For(kProgram);
    SingleInstanceGuard guard(name);
    int exits = 0;
    int abouts = 0;
    guard.onStatus = [] { return QStringLiteral("visible=1 playing=0"); };
    // The hook only counts, so an "exit" command leaves the test program running for the later
    // rows.
    guard.onExit = [&] { ++exits; };
    guard.onAbout = [&] { ++abouts; };
    ASSERT_TRUE(guard.Acquire());
    // Blanks around a command are dropped, but the rest must match whole and in its exact letter
    // case, unlike program paths.
    const struct {
      const char* command;
      const char* withHooks;
      const char* without;
    } cases[] = {
        {"status", "visible=1 playing=0", "unknown"},
        {"exit", "ok", "unknown"},
        {"about", "ok", "unknown"},
        {"  raise  ", "ok", "ok"},
        {"Raise", "unknown", "unknown"},
        {"raise now", "unknown", "unknown"},
        {"", "unknown", "unknown"},
        {"\xc3\xa9t\xc3\xa9", "unknown", "unknown"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      EXPECT_EQ(Ask(name, QString::fromUtf8(c.command)), QString::fromUtf8(hooks ? c.withHooks : c.without));
    }
    EXPECT_EQ(exits, hooks ? 1 : 0);
    EXPECT_EQ(abouts, hooks ? 1 : 0);
    // Each round has a new guard, and of the eight rows only "  raise  " counts, with hooks or
    // without.
    EXPECT_EQ(guard.RaiseRequests(), 1);
  }
}

}  // namespace

// The guard serves from the event loop of the thread that made it.
int main(int argc, char** argv) {
  // Must exist before any test runs, since the guards are served by its event loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
