// fav.txt and history.txt on Windows: a device name in their place is
// neither read nor saved over, and nothing hangs; and a file without a
// mark reads in the ANSI code page. The format and the rest of the
// failures, the same on every system, are songlists_tests.cpp's.
#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "song_list_file.h"

namespace {

TEST(SongListFileOnWindows, ADeviceInPlaceOfTheFileIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"NUL", "CON", "COM1", "nul.txt"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    const std::string notAFile =
        "Cannot open file \"" + QDir::toNativeSeparators(path).toStdString() + "\". Not a regular file";
    SongListFile file(path);
    EXPECT_TRUE(file.Exists());
    try {
      file.Load();
      ADD_FAILURE() << "loaded";
    } catch (const SongListFileError& e) {
      EXPECT_EQ(std::string(e.what()), notAFile);
    }
    // The save reads it again first, and refuses it the same way.
    try {
      file.Save({QStringLiteral("mine")});
      ADD_FAILURE() << "saved";
    } catch (const SongListFileError& e) {
      EXPECT_EQ(std::string(e.what()), notAFile);
    }
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
}

TEST(SongListFileOnWindows, AFileWithoutAMarkReadsInTheAnsiCodePage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("fav.txt"));
  const bool cyrillic = GetACP() == 1251;
  ASSERT_TRUE(cyrillic || GetACP() == 1252) << GetACP();
  {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(cyrillic ? "\xD0\xE0\xE4\xE8\xEE\r\n" : "Caf\xE9 \x80\r\n");
  }
  SongListFile file(path);
  EXPECT_EQ(file.Load(), QStringList{cyrillic ? QStringLiteral(u"Радио") : QStringLiteral(u"Café €")});
}

}  // namespace
