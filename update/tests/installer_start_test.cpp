// Starting the installer: the file itself by its full path, in the given
// working folder, with no arguments, wherever it lies; and a clear failure
// for what cannot or must not be started, which never reaches a shell.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "installer_start.h"
#include "pump.h"

namespace {

using namespace std::chrono_literals;

const QString kMarker = QStringLiteral("installer-ran");

// What the probe left in `folder`, once it appeared; empty when it never did.
QByteArray AwaitMarker(const QString& folder) {
  const QString marker = QDir(folder).filePath(kMarker);
  testsupport::WaitUntil([&] { return QFile::exists(marker); }, 20s);
  QFile in(marker);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A copy of the probe at `file`, written as the download writes it: data,
// executable for nobody.
void PlaceProbe(const QString& file) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  ASSERT_TRUE(QFile::copy(QStringLiteral(SORVELA_INSTALLER_PROBE), file)) << file.toStdString();
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// What the probe writes when started with no arguments and, on POSIX, no
// descriptor of ours beyond the standard streams.
#ifdef _WIN32
const QByteArray kRanAlone = "1\n";
#else
const QByteArray kRanAlone = "1\n0\n";
#endif

TEST(StartInstaller, StartsTheFileItselfInTheWorkingFolderWithNoArguments) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
#ifndef _WIN32
  // A descriptor left open without close-on-exec stays ours.
  const int leaked = ::dup(1);
  ASSERT_GE(leaked, 3);
#endif
  struct Case {
    const char* name;
    QString file;
    QString folder;
  } cases[] = {
      {"plain names", QStringLiteral("app/install.exe"), QStringLiteral("app")},
      // One argument all the same: the path is never split at its spaces.
      {"spaces", QStringLiteral("Program Files/Sorvela Radio Player 3/install.exe"),
       QStringLiteral("Program Files/Sorvela Radio Player 3")},
      {"letters outside ASCII", QStringLiteral(u"Radio \u00c4\u00e4ni \u03a9/install.exe"),
       QStringLiteral(u"Radio \u00c4\u00e4ni \u03a9")},
      {"working folder not the file's", QStringLiteral("downloads/install.exe"), QStringLiteral("app 2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = scratch.filePath(c.file);
    const QString folder = scratch.filePath(c.folder);
    PlaceProbe(file);
    ASSERT_TRUE(QDir().mkpath(folder));
    QString why;
    ASSERT_TRUE(StartInstaller(file, folder, &why)) << why.toStdString();
    EXPECT_EQ(AwaitMarker(folder), kRanAlone) << "the probe did not run in " << folder.toStdString();
    EXPECT_TRUE(QFileInfo(file).isExecutable());
    const QString fileFolder = QFileInfo(file).path();
    if (fileFolder != folder) {
      EXPECT_FALSE(QFile::exists(QDir(fileFolder).filePath(kMarker)));
    }
  }
#ifndef _WIN32
  ::close(leaked);
#endif
}

// Each case would leave the marker in `work` if anything ran it; a shell
// would run the two scripts.
TEST(StartInstaller, WhatCannotBeStartedFailsWithAReasonAndRunsNothing) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString work = scratch.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));
  const QByteArray script = "echo ran > " + kMarker.toLatin1() + "\r\n";
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    const QString file = scratch.filePath(name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return file;
  };
  ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("folder.exe"))));
  const QString probe = scratch.filePath(QStringLiteral("probe/install.exe"));
  PlaceProbe(probe);

  struct Case {
    const char* name;
    QString file;
    QString folder;
  } cases[] = {
      {"missing file", scratch.filePath(QStringLiteral("missing/install.exe")), work},
      {"a folder", scratch.filePath(QStringLiteral("folder.exe")), work},
      {"script text, no program", write(QStringLiteral("install.exe"), script), work},
      {"batch file", write(QStringLiteral("install.bat"), script), work},
      {"relative path", QStringLiteral("probe/install.exe"), work},
      {"working folder missing", probe, scratch.filePath(QStringLiteral("gone"))},
  };
  // The relative path names the probe from the current folder.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(scratch.path()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString why;
    EXPECT_FALSE(StartInstaller(c.file, c.folder, &why));
    EXPECT_FALSE(why.isEmpty());
  }
  QDir::setCurrent(before);
  // Long enough for a wrongly started program to have written its marker.
  QThread::msleep(1500);
  EXPECT_FALSE(QFile::exists(QDir(work).filePath(kMarker)));
  EXPECT_FALSE(QFile::exists(scratch.filePath(kMarker)));
  EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("probe/")) + kMarker));
}

}  // namespace
