// What a save must leave alone (devices, pipes, sockets, folders, named
// directly or through links), what a rewrite keeps (mode, owner, the link),
// and where a copy of the program keeps its files. Each case runs as root
// and as a normal user: root's saves are the ones that can destroy a device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app_paths.h"
#include "plain_file.h"
#include "pipe_rescue.h"
#include "special_files.h"

namespace {

bool Root() { return ::geteuid() == 0; }

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = QDir::temp().filePath(QStringLiteral("files_tests_XXXXXX")).toStdString();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // The normal user writes here too.
    ASSERT_EQ(::chmod(root_.c_str(), 0777), 0);
  }
  void TearDown() override {
    // Back to writable, so nothing of the test stays behind.
    const std::string command = "chmod -R u+rwx '" + root_ + "' && rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  static QString Q(const std::string& path) { return QString::fromStdString(path); }

  // What saving "new" to `path` gave: "saved", or what failed and why.
  static std::string Save(const std::string& path, DirectWrite direct = DirectWrite::Never) {
    const auto failure = SaveWholeFile(Q(path), QByteArrayView("new"), direct);
    if (!failure) return "saved";
    return std::string(failure->what) + ": " + failure->reason.toStdString();
  }

  // The users a case runs as: root (when we are) in this process, and a
  // normal user in a child.
  static std::vector<std::pair<const char*, std::function<std::string(const std::function<std::string()>&)>>> Users() {
    std::vector<std::pair<const char*, std::function<std::string(const std::function<std::string()>&)>>> users;
    if (Root()) users.emplace_back("as root", [](const std::function<std::string()>& step) { return step(); });
    users.emplace_back("as a normal user", &testsupport::AsNormalUser);
    return users;
  }

  std::string root_;
};

mode_t TypeOf(const std::string& path, bool followLinks) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST_F(Scratch, ASaveLeavesWhatIsNotARegularFileAloneAndWritesNothing) {
  if (!Root()) std::cout << "not root: no device node can be made, the device cases are left out\n";
  struct Case {
    const char* what;
    std::string name;
    std::function<bool()> make;
    std::string error;
  };
  const std::string notAFile = "Cannot create: Not a regular file";
  std::vector<Case> cases = {
      {"named pipe", "pipe", [&] { return testsupport::MakeFifo(Path("pipe")); }, notAFile},
      {"socket", "socket", [&] { return testsupport::MakeSocket(Path("socket")); }, notAFile},
      {"folder", "folder", [&] { return ::mkdir(Path("folder").c_str(), 0777) == 0; }, notAFile},
      {"link to a pipe", "to-pipe", [&] { return ::symlink(Path("pipe").c_str(), Path("to-pipe").c_str()) == 0; },
       notAFile},
      {"link to a folder", "to-folder", [&] { return ::symlink("folder", Path("to-folder").c_str()) == 0; }, notAFile},
      {"link to itself", "self", [&] { return ::symlink("self", Path("self").c_str()) == 0; },
       "Cannot create: Too many levels of symbolic links"},
      {"link to nothing", "dangling", [&] { return ::symlink("missing/nothing", Path("dangling").c_str()) == 0; },
       "Cannot create: No such file or directory"},
  };
  if (Root()) {
    cases.push_back({"device", "device", [&] { return testsupport::MakeCharDevice(Path("device")); }, notAFile});
    cases.push_back({"link to a link to a device", "to-to-device",
                     [&] {
                       return ::symlink("device", Path("to-device").c_str()) == 0 &&
                              ::symlink("to-device", Path("to-to-device").c_str()) == 0;
                     },
                     notAFile});
  }
  for (const Case& c : cases) ASSERT_TRUE(c.make()) << c.what;
  // A save that opened the pipe would wait for a writer; this one comes.
  testsupport::PipeRescue rescue(Path("pipe"));

  for (const auto& [user, run] : Users()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + user);
      const std::string path = Path(c.name);
      const mode_t named = TypeOf(path, false);
      const mode_t reached = TypeOf(path, true);
      for (const DirectWrite direct : {DirectWrite::Never, DirectWrite::WhenFolderRefuses}) {
        EXPECT_EQ(run([&] { return Save(path, direct); }), c.error);
      }
      EXPECT_EQ(TypeOf(path, false), named);
      EXPECT_EQ(TypeOf(path, true), reached);
      EXPECT_EQ(TypeOf(path + ".tmp", false), 0u);
    }
    EXPECT_EQ(TypeOf(Path("missing"), false), 0u) << "a link to nothing made its target";
  }
}

TEST_F(Scratch, ARewriteKeepsTheModeTheOwnerAndTheLink) {
  const std::string file = Path("fav.txt");
  const std::string link = Path("link.txt");
  ASSERT_EQ(::symlink("fav.txt", link.c_str()), 0);
  // Root saving a normal user's file, and a user saving their own.
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::function<std::string(const std::function<std::string()>&)> run;
  };
  std::vector<Case> cases;
  if (Root()) cases.push_back({"root saves another's file", 1234, 2345, 0640, [](const auto& step) { return step(); }});
  cases.push_back({"a user saves their own", Root() ? testsupport::kNormalUser : ::geteuid(),
                   Root() ? testsupport::kNormalUser : ::getegid(), 0604, &testsupport::AsNormalUser});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(Q(file));
    {
      QFile out(Q(file));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write("old");
    }
    if (Root()) {
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    for (const std::string& through : {file, link}) {
      EXPECT_EQ(c.run([&] { return Save(through); }), "saved");
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      EXPECT_EQ(st.st_uid, c.owner);
      EXPECT_EQ(st.st_gid, c.group);
      EXPECT_EQ(TypeOf(link, false), static_cast<mode_t>(S_IFLNK));
      QFile in(Q(file));
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      EXPECT_EQ(in.readAll(), QByteArray("new"));
    }
  }

  // A new file gets what a plain create gives.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(Save(Path("new.txt")), "saved");
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(Path("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A file its owner made read-only is not theirs to replace, though the
// folder would let a rename do it: the save fails as a plain write would,
// directly or through a link, and the file keeps its text and mode.
TEST_F(Scratch, AFileItsOwnerMadeReadOnlyIsNotReplaced) {
  const std::string file = Path("settings.reg");
  const std::string link = Path("to-settings.reg");
  {
    QFile out(Q(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("old");
  }
  ASSERT_EQ(::symlink("settings.reg", link.c_str()), 0);
  if (Root()) {
    ASSERT_EQ(::chown(file.c_str(), testsupport::kNormalUser, testsupport::kNormalUser), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  for (const std::string& through : {file, link}) {
    for (const DirectWrite direct : {DirectWrite::Never, DirectWrite::WhenFolderRefuses}) {
      SCOPED_TRACE(through);
      EXPECT_EQ(testsupport::AsNormalUser([&] { return Save(through, direct); }), "Cannot create: Permission denied");
    }
  }
  QFile in(Q(file));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), QByteArray("old"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(TypeOf(file + ".tmp", false), 0u);
}

// Only a share folder of its own beside bin/ makes a copy an installed one;
// a folder that cannot be written does not.
TEST_F(Scratch, APortableCopyKeepsItsFilesBesideItselfEvenInAReadOnlyFolder) {
  const std::string data = Path("data");
  ASSERT_EQ(::setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
  const std::string portable = Path("portable");
  const std::string prefix = Path("prefix");
  ASSERT_EQ(::mkdir(portable.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(portable.c_str(), 0555), 0);
  ASSERT_TRUE(QDir().mkpath(Q(prefix + "/bin")));
  ASSERT_TRUE(QDir().mkpath(Q(prefix + "/share/sorvela-radio-player")));

  for (const auto& [user, run] : Users()) {
    SCOPED_TRACE(user);
    EXPECT_EQ(run([&] { return ApplicationFolderFor(Q(portable)).toStdString(); }), portable);
    EXPECT_EQ(TypeOf(data, false), 0u) << "a portable copy made the data folder";
  }
  const std::string installed = data + "/Sorvela Radio Player 3";
  EXPECT_EQ(ApplicationFolderFor(Q(prefix + "/bin")).toStdString(), installed);
  EXPECT_EQ(TypeOf(installed, false), static_cast<mode_t>(S_IFDIR));
  EXPECT_EQ(InstalledFolderFor(Q(prefix + "/bin")).toStdString(), prefix + "/share/sorvela-radio-player");
  EXPECT_TRUE(InstalledFolderFor(Q(portable)).isEmpty());
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
