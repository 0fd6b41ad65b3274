// radio.cfg on Windows: its narrow texts are the ANSI code page, so a file
// written in one reads back, shows and saves byte for byte (run once in
// 1252 and once in 1251), and a device name in its place is refused. The
// format itself, the same on every system, is stations_tests.cpp's.
#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "narrow_text.h"
#include "station_file.h"
#include "station_lines.h"

namespace {

using Lines = std::vector<std::string>;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(StationFileInTheAnsiCodePage, RoundTripsByteForByte) {
  const char* expected = std::getenv("SORVELA_EXPECT_ACP");
  ASSERT_NE(expected, nullptr) << "set SORVELA_EXPECT_ACP to the code page Wine was started in";
  ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  struct Case {
    UINT codePage;
    std::string line;  // the station line's bytes in that code page
    QString name;      // its name as shown
  };
  const Case cases[] = {
      {1252, "Caf\xE9 \x80 \xDF|https://a:1/stream", QStringLiteral(u"Café € ß")},
      {1252, "\xC4\xD6\xDC\xE4\xF6\xFC \x93Radio\x94|https://b:2/stream", QStringLiteral(u"ÄÖÜäöü “Radio”")},
      {1251, "\xD0\xE0\xE4\xE8\xEE \xC9\xE9|https://c:3/stream", QStringLiteral(u"Радио Йй")},
      {1251, "\xA8\xB8 \x88 \xB9|https://d:4/stream", QStringLiteral(u"Ёё € №")},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("radio.cfg"));
  int run = 0;
  for (const Case& c : cases) {
    if (c.codePage != GetACP()) continue;
    ++run;
    SCOPED_TRACE(c.line);
    const QByteArray bytes = QByteArray::fromStdString(c.line + "\r\nPlain|https://p:5/stream\r\n");
    {
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(out.write(bytes), bytes.size());
    }
    const Lines lines = LoadStationFile(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(NarrowToWide(StationNamePart(lines[0])), c.name);
    // Shown and edited as wide text, then saved: the same bytes again.
    Lines edited;
    for (const std::string& line : lines)
      edited.push_back(WideToNarrow(NarrowToWide(StationNamePart(line))) + "|" + StationUrlPart(line));
    SaveStationFile(path, edited);
    EXPECT_EQ(Read(path), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("radio.cfg")});
  }
  EXPECT_GT(run, 0) << "no case for code page " << GetACP();
}

TEST(StationFileOnWindows, ADeviceInPlaceOfRadioCfgIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"NUL", "CON", "COM1", "nul.txt"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QString::fromLatin1(name));
    const std::string shown = QDir::toNativeSeparators(path).toStdString();
    try {
      LoadStationFile(path);
      ADD_FAILURE() << "loaded";
    } catch (const StationFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + shown + "\". Not a regular file");
    }
    try {
      SaveStationFile(path, {"A|https://a:1/stream"});
      ADD_FAILURE() << "saved";
    } catch (const StationFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + shown + "\". Not a regular file");
    }
  }
}

}  // namespace
