// The Windows side of what a save and a read must leave alone: the device
// names every folder holds (CON, NUL, COM1, also with an extension), folders,
// read-only files; and a rewrite through the temporary file. The POSIX cases
// (device nodes, pipes, sockets, links, owners) are files_tests.cpp's.
// Under Wine, test-windows.sh points the prefix's COM1 at a pipe nobody
// writes, so an open of COM1 would block: each step here is bounded.
#include <gtest/gtest.h>
#include <windows.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app_paths.h"
#include "plain_file.h"

namespace {

// Runs `step` on its own thread; a step that hangs ends the whole test
// program with a failure instead of holding it until ctest's time-out.
std::string Bounded(const std::function<std::string()>& step) {
  std::packaged_task<std::string()> task(step);
  std::future<std::string> result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the step hung";
    std::fflush(nullptr);
    ExitProcess(3);
  }
  return result.get();
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  static std::string Save(const QString& path, DirectWrite direct = DirectWrite::Never) {
    return Bounded([&] {
      const auto failure = SaveWholeFile(path, QByteArrayView("new"), direct);
      return failure ? std::string(failure->what) + ": " + failure->reason.toStdString() : std::string("saved");
    });
  }
  static std::string Open(const QString& path) {
    return Bounded([&] {
      QFile file;
      const auto failure = OpenRegularFile(path, file);
      return failure ? std::string(failure->what) + ": " + failure->reason.toStdString()
                     : "opened: " + file.readAll().toStdString();
    });
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  QTemporaryDir dir_;
};

TEST_F(Scratch, ADeviceNameIsNeitherReadNorReplaced) {
  for (const char* name : {"NUL", "nul", "CON", "con.cfg", "COM1", "com1.txt", "nul.txt", "Aux.Log", "NUL ",
                           "CONOUT$"}) {
    SCOPED_TRACE(name);
    const QString path = Path(QString::fromLatin1(name));
    EXPECT_TRUE(FileNameExists(path)) << "a device taken for a missing file would be written";
    EXPECT_EQ(Open(path), "Cannot open: Not a regular file");
    for (const DirectWrite direct : {DirectWrite::Never, DirectWrite::WhenFolderRefuses})
      EXPECT_EQ(Save(path, direct), "Cannot create: Not a regular file");
  }
  // The device spaces themselves.
  for (const char* path : {"\\\\.\\COM1", "\\\\.\\NUL", "//./CON", "\\\\?\\GLOBALROOT\\Device\\Null"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Open(QString::fromLatin1(path)), "Cannot open: Not a regular file");
    EXPECT_EQ(Save(QString::fromLatin1(path)), "Cannot create: Not a regular file");
  }
  EXPECT_EQ(Entries(), QStringList{}) << "a save left something behind";
  // Names that only look like devices are files.
  for (const char* name : {"COM10", "CONSOLE", "nul_", "com0", "x.nul"}) {
    SCOPED_TRACE(name);
    const QString path = Path(QString::fromLatin1(name));
    EXPECT_FALSE(FileNameExists(path));
    EXPECT_EQ(Save(path), "saved");
    EXPECT_EQ(Open(path), "opened: new");
  }
}

TEST_F(Scratch, AFolderIsNeitherReadNorReplaced) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("radio.cfg")));
  EXPECT_EQ(Open(Path(QStringLiteral("radio.cfg"))), "Cannot open: Not a regular file");
  for (const DirectWrite direct : {DirectWrite::Never, DirectWrite::WhenFolderRefuses})
    EXPECT_EQ(Save(Path(QStringLiteral("radio.cfg")), direct), "Cannot create: Not a regular file");
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("radio.cfg"))).isDir());
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("radio.cfg")});
}

TEST_F(Scratch, ASaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  const QString path = Path(QStringLiteral("fav.txt"));
  EXPECT_EQ(Open(path), "Cannot open: No such file or directory");
  EXPECT_FALSE(FileNameExists(path));
  EXPECT_EQ(Save(path), "saved");
  Write(path, "an old text, longer than the new one");
  // A temporary file a crash left is replaced too.
  Write(path + QStringLiteral(".tmp"), "stale");
  EXPECT_EQ(Save(path), "saved");
  EXPECT_EQ(Read(path), QByteArray("new"));
  EXPECT_EQ(Open(path), "opened: new");
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("fav.txt")});

  const QString inside = Path(QStringLiteral("fav.txt/history.txt"));
  EXPECT_EQ(Save(inside).rfind("Cannot create: ", 0), 0u);
  EXPECT_EQ(Save(Path(QStringLiteral("missing/history.txt"))), "Cannot create: No such file or directory");
}

// As on Linux, a file its owner made read-only is not theirs to replace,
// though the folder would let a move do it.
TEST_F(Scratch, AReadOnlyFileIsNotReplaced) {
  const QString path = Path(QStringLiteral("history.txt"));
  Write(path, "old");
  const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  for (const DirectWrite direct : {DirectWrite::Never, DirectWrite::WhenFolderRefuses})
    EXPECT_EQ(Save(path, direct), "Cannot create: Permission denied");
  EXPECT_EQ(Read(path), QByteArray("old"));
  EXPECT_TRUE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("history.txt")});
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL));
}

// Only the marker install.exe leaves makes a copy an installed one, whose
// files go to the roaming application data; a folder that cannot be
// written, or a folder by the marker's name, keeps a copy portable.
TEST_F(Scratch, OnlyTheInstallersMarkerMakesACopyKeepItsFilesInAppData) {
  const QString data = UserDataFolder();
  ASSERT_FALSE(QFileInfo::exists(data)) << data.toStdString() << " is there already: this test checks it is made";
  EXPECT_EQ(QFileInfo(data).path().toLower().toStdString(),
            QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")).toLower().toStdString());
  EXPECT_EQ(QFileInfo(data).fileName().toStdString(), "Sorvela Radio Player 3");
  const QString marker = QString::fromLatin1(kInstalledMarker);

  struct Portable {
    const char* name;
    std::function<void(const QString&)> make;
  };
  const Portable portables[] = {
      {"nothing beside it", [](const QString&) {}},
      {"a folder by the marker's name", [&](const QString& f) { ASSERT_TRUE(QDir(f).mkdir(marker)); }},
      {"another text file", [&](const QString& f) { Write(QDir(f).filePath(marker + QStringLiteral(".old")), "x"); }},
  };
  for (const Portable& portable : portables) {
    SCOPED_TRACE(portable.name);
    const QString folder = Path(QString::fromLatin1(portable.name));
    ASSERT_TRUE(QDir().mkpath(folder));
    portable.make(folder);
    const std::wstring wide = QDir::toNativeSeparators(folder).toStdWString();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ApplicationFolderFor(folder).toStdString(), folder.toStdString());
    EXPECT_EQ(InstalledFolderFor(folder).toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(data)) << "a portable copy made the data folder";
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL));
  }

  const QString installed = Path(QStringLiteral("Program Files/Sorvela Radio Player 3"));
  ASSERT_TRUE(QDir().mkpath(installed));
  Write(QDir(installed).filePath(marker), "installed");
  EXPECT_EQ(InstalledFolderFor(installed).toStdString(), installed.toStdString());
  EXPECT_EQ(ApplicationFolderFor(installed).toStdString(), data.toStdString());
  EXPECT_TRUE(QFileInfo(data).isDir()) << "the data folder was not made";
  EXPECT_TRUE(QDir().rmdir(data));
}

TEST(PosixOnly, DeviceNodesPipesSocketsLinksAndOwners) {
  GTEST_SKIP() << "device nodes (mknod), named pipes, sockets, symbolic links and switching to another uid are "
                  "POSIX cases, run by the Linux suite; Windows' own devices are the cases above";
}

}  // namespace
