// Station-file saves that fail on POSIX systems: a folder where a file
// should be, devices, pipes and links in radio.cfg's place, a full disk.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "file_size_limit.h"
#include "special_files.h"
#include "stations_commands_fixture.h"

namespace {

using namespace stationtest;
using testsupport::FileSizeLimit;

// As root, permissions stop nothing: an unusable application folder is made
// of a regular file where the folder should be, or of something other than
// a regular file in radio.cfg's place. Neither start-up nor Set defaults may
// write over it.
TEST_F(StationCommands, AStationFileThatCannotBeWrittenOrReadIsReportedByPath) {
  struct Case {
    const char* what;
    QString folder;
    std::function<void()> prepare;
  };
  const QString fileAsFolder = AppFile(QStringLiteral("not-a-folder"));
  const std::string radioCfg = QFile::encodeName(AppFile(QStringLiteral("radio.cfg"))).toStdString();
  const std::string device = QFile::encodeName(AppFile(QStringLiteral("device"))).toStdString();
  const bool root = ::geteuid() == 0;
  const auto typeOf = [](const std::string& path, bool follow) {
    struct stat st {};
    return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 ? st.st_mode & S_IFMT : 0;
  };
  const std::vector<Case> cases = {
      {"application folder is a file", fileAsFolder,
       [&] { WriteAppFile(QStringLiteral("not-a-folder"), "x"); }},
      {"radio.cfg is a folder", AppFolder(), [&] { ASSERT_TRUE(QDir(AppFolder()).mkdir(QStringLiteral("radio.cfg"))); }},
      // Read without a bound, a device would fill the memory before the
      // window shows; saved over, it would be gone. Only root can make one.
      {root ? "radio.cfg is a link to a device" : "radio.cfg is a link to a pipe", AppFolder(),
       [&] {
         QDir(AppFolder()).rmdir(QStringLiteral("radio.cfg"));
         ASSERT_TRUE(root ? testsupport::MakeCharDevice(device) : testsupport::MakeFifo(device));
         ASSERT_EQ(::symlink(device.c_str(), radioCfg.c_str()), 0);
       }},
      // Not a missing file: start-up must not write the defaults over it.
      {"radio.cfg is a link to itself", AppFolder(),
       [&] {
         ASSERT_EQ(::unlink(radioCfg.c_str()), 0);
         ASSERT_EQ(::symlink(radioCfg.c_str(), radioCfg.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    SetApplicationFolder(c.folder);
    const QString path = QDir(c.folder).filePath(QStringLiteral("radio.cfg"));
    const std::string pathBytes = QFile::encodeName(path).toStdString();
    const mode_t named = typeOf(pathBytes, false);
    const mode_t reached = typeOf(pathBytes, true);
    dialogs.asked.clear();
    form = std::make_unique<TForm1>(engine_);
    RunShowingErrors([&] { form->FormCreate(); });
    EXPECT_TRUE(LastErrorBox().contains(QStringLiteral("\"") + path + QStringLiteral("\""))) << LastErrorBox().toStdString();
    EXPECT_TRUE(form->Stations().empty());
    EXPECT_EQ(FindControl<StationBox>(*form, "TntListBox1")->count(), 0);
    // Nothing was loaded, so Add must not overwrite anything.
    dialogs.asked.clear();
    form->sSpeedButton8Click();
    EXPECT_TRUE(dialogs.asked.empty());
    // Set defaults, confirmed, reports the file instead of replacing it.
    dialogs.AnswerYesNo(true);
    RunShowingErrors([&] { form->Setdefaults1Click(); });
    EXPECT_TRUE(LastErrorBox().startsWith(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\". ")))
        << LastErrorBox().toStdString();
    EXPECT_EQ(typeOf(pathBytes, false), named);
    EXPECT_EQ(typeOf(pathBytes, true), reached);
    if (typeOf(device, false) != 0) {
      EXPECT_EQ(typeOf(device, false), root ? static_cast<mode_t>(S_IFCHR) : static_cast<mode_t>(S_IFIFO));
    }
    form.reset();
  }
}

TEST_F(StationCommands, AFailedSaveKeepsTheFileAndTheBoxFollowsTheList) {
  const std::string file = "b|http://h:1/b\r\nc|http://h:1/c\r\na|http://h:1/a\r\n";
  StartWith(file);

  dialogs.AnswerInput(QStringLiteral("d"));
  dialogs.AnswerInput(QStringLiteral("http://h:1/") + QString(100, u'd'));
  {
    FileSizeLimit diskFull(16);
    RunShowingErrors([&] { form->sSpeedButton8Click(); });
  }
  EXPECT_TRUE(LastErrorBox().contains(AppFile(QStringLiteral("radio.cfg")))) << LastErrorBox().toStdString();
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), file);
  const std::vector<std::string> added = {"a|http://h:1/a", "b|http://h:1/b", "c|http://h:1/c",
                                          "d|http://h:1/" + std::string(100, 'd')};
  EXPECT_EQ(form->Stations(), added);
  EXPECT_EQ(BoxNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

  dialogs.asked.clear();
  Select(0);
  dialogs.AnswerYesNo(true);
  {
    FileSizeLimit diskFull(16);
    RunShowingErrors([&] { form->sSpeedButton9Click(); });
  }
  EXPECT_TRUE(LastErrorBox().contains(AppFile(QStringLiteral("radio.cfg"))));
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), file);
  EXPECT_EQ(BoxNames(), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
  EXPECT_EQ(form->Stations().size(), 3u);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(AppFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("radio.cfg")});

  // Once the disk has room again, the next change saves everything.
  dialogs.AnswerInput(QStringLiteral(""), true);
  dialogs.AnswerInput(QStringLiteral(""), true);
  Select(0);
  form->Edit1Click();
  ExpectEverywhere({"b|http://h:1/b", "c|http://h:1/c", "d|http://h:1/" + std::string(100, 'd')});
}

}  // namespace
