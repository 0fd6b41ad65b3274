// The station list on the main window: radio.cfg at start-up, the commands
// with scripted answers, and saves that fail.
#include <QApplication>
#include <functional>
#include <utility>
#include <QToolButton>

#include "application.h"
#include "fake_engine.h"
#include "file_size_limit.h"
#include "special_files.h"
#include "station_file.h"
#include "station_lines.h"
#include "station_volume_fixture.h"

namespace {

using Kind = ScriptedDialogs::Kind;

std::string DefaultFileBytes() { return FormatStationFile(DefaultStationLines()); }

QStringList DefaultNames() {
  QStringList names;
  for (const std::string& line : DefaultStationLines()) names << QString::fromStdString(StationNamePart(line));
  return names;
}

using testsupport::FileSizeLimit;

class StationCommands : public FormSandbox {
 protected:
  void SetUp() override {
    FormSandbox::SetUp();
    fake::FakeEngine::Get().Reset();
  }

  TForm1& StartWith(const std::string& radioCfg) {
    WriteAppFile(QStringLiteral("radio.cfg"), radioCfg);
    return Start(engine_);
  }

  // The message of the last default error box ("" when none was shown).
  QString LastErrorBox() const {
    for (auto it = dialogs.asked.rbegin(); it != dialogs.asked.rend(); ++it) {
      if (it->kind == Kind::Message && it->caption == QString::fromUtf8(kApplicationTitle)) return it->text;
    }
    return QString();
  }

  // The list, the box and the file all hold `lines`, in that order.
  void ExpectEverywhere(const std::vector<std::string>& lines) {
    EXPECT_EQ(form->Stations(), lines);
    QStringList names;
    for (const std::string& line : lines) names << QString::fromStdString(StationNamePart(line));
    EXPECT_EQ(BoxNames(), names);
    EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), FormatStationFile(lines));
  }

  void Select(int row) { FindControl<StationBox>(*form, "TntListBox1")->setCurrentRow(row); }

  EngineApi engine_ = fake::FakeEngine::Api();
};

TEST_F(StationCommands, FirstStartWritesTheDefaultsAndShowsThemInFileOrder) {
  Store().WriteString(kSettingsSection, "urltoplay", StationUrlPart(DefaultStationLines()[2]));
  TForm1& f = Start(engine_);
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), DefaultFileBytes());
  EXPECT_EQ(f.Stations(), DefaultStationLines());
  EXPECT_EQ(BoxNames(), DefaultNames());
  EXPECT_EQ(FindControl<StationBox>(f, "TntListBox1")->currentRow(), -1);
  EXPECT_EQ(f.Session().StationName, StationNamePart(DefaultStationLines()[2]));
}

TEST_F(StationCommands, RemovingTheLastStationLeavesAnEmptyFileThatStaysEmpty) {
  StartWith("Only|http://127.0.0.1:1/stream\r\n");
  Select(0);
  dialogs.AnswerYesNo(true);
  form->sSpeedButton9Click();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].kind, Kind::YesNo);
  EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Only\r\rDelete from list?"));
  ExpectEverywhere({});
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), "");

  // Next start: the file exists, so no defaults.
  form.reset();
  Start(engine_);
  ExpectEverywhere({});
}

TEST_F(StationCommands, MixedLineEndsAndLocaleTextAreReadThenWrittenSortedWithCrLf) {
  // LF, CR and CR LF ends, no final end, an empty line, a name in the
  // locale's encoding (UTF-8 here), and everything after a NUL ignored.
  const char raw[] = "zulu|http://h:1/z\nCaf\xC3\xA9 \xC3\x96|http://h:1/c\r\r\nalpha|http://h:1/a\0junk|x";
  StartWith(std::string(raw, sizeof raw - 1));
  EXPECT_EQ(BoxNames(), (QStringList{QStringLiteral("zulu"), QStringLiteral(u"Café Ö"), QStringLiteral(""), QStringLiteral("alpha")}));

  dialogs.AnswerInput(QStringLiteral("Beta"));
  dialogs.AnswerInput(QStringLiteral("http://h:1/b"));
  form->sSpeedButton8Click();
  ExpectEverywhere({"", "alpha|http://h:1/a", "Beta|http://h:1/b", "Caf\xC3\xA9 \xC3\x96|http://h:1/c",
                    "zulu|http://h:1/z"});
  EXPECT_EQ(FindControl<StationBox>(*form, "TntListBox1")->currentRow(), -1);
}

TEST_F(StationCommands, AddAsksNameThenUrlAndAddsEvenWhenBothAreCancelled) {
  StartWith("b|http://h:1/b\r\n");
  dialogs.AnswerInput(QStringLiteral(""), true);
  dialogs.AnswerInput(QStringLiteral(""), true);
  form->Add1Click();
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("Radio station name"));
  EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Name:"));
  EXPECT_EQ(dialogs.asked[0].defaultText, QString());
  EXPECT_EQ(dialogs.asked[1].caption, QStringLiteral("URL to play"));
  EXPECT_EQ(dialogs.asked[1].text, QStringLiteral("url/ipaddress/pls:"));
  EXPECT_EQ(dialogs.asked[1].defaultText, QString());
  ExpectEverywhere({"|", "b|http://h:1/b"});

  // Choosing it empties UrlToPlay, and Play asks for a station.
  form->Session().UrlToPlay = "http://before";
  Select(0);
  form->TntListBox1DblClick();
  EXPECT_EQ(form->Session().UrlToPlay, "");
  EXPECT_EQ(FindControl<TrayIcon>(*form, "JvTrayIcon1")->LastBalloon().text,
            QStringLiteral("Select radio station first please."));
  EXPECT_FALSE(form->Session().Playing());
}

TEST_F(StationCommands, EditOffersTheCurrentPartsResortsAndLeavesTheChosenStationAlone) {
  const std::string longUrl = "http://h:1/" + std::string(300, 'u');
  StartWith("b|" + longUrl + "\r\nc|http://h:1/c\r\n");
  form->Session().UrlToPlay = "http://h:1/c";
  form->Session().StationName = "c";

  struct Case {
    const char* what;
    int row;
    std::vector<std::pair<const char*, bool>> answers;  // text, cancelled
    std::vector<std::string> after;
  };
  const std::string cutUrl = StationUrlPart("b|" + longUrl);
  ASSERT_EQ(cutUrl.size(), 255u);
  const std::vector<Case> cases = {
      // The URL part is taken cut to 255 characters, also when kept.
      {"both cancelled", 0, {{"", true}, {"", true}}, {"b|" + cutUrl, "c|http://h:1/c"}},
      {"renamed to sort last", 0, {{"d", false}, {"", true}}, {"c|http://h:1/c", "d|" + cutUrl}},
      {"new URL of the chosen station", 0, {{"", true}, {"http://h:2/c", false}}, {"c|http://h:2/c", "d|" + cutUrl}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.asked.clear();
    for (const auto& [text, cancelled] : c.answers) dialogs.AnswerInput(QString::fromUtf8(text), cancelled);
    const std::string before = form->Stations()[static_cast<std::size_t>(c.row)];
    Select(c.row);
    form->Edit1Click();
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].defaultText, QString::fromStdString(StationNamePart(before)));
    EXPECT_EQ(dialogs.asked[1].defaultText, QString::fromStdString(StationUrlPart(before)));
    ExpectEverywhere(c.after);
    EXPECT_EQ(FindControl<StationBox>(*form, "TntListBox1")->currentRow(), -1);
  }
  EXPECT_EQ(form->Session().UrlToPlay, "http://h:1/c");
  EXPECT_EQ(form->Session().StationName, "c");
  EXPECT_TRUE(fake::FakeEngine::Get().openedUrls.empty());
}

// Scripted boxes that run `during` when the first input box opens, as
// anything else may while a modal box waits.
class ChangingDialogs : public ScriptedDialogs {
 public:
  QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override {
    if (during) std::exchange(during, nullptr)();
    return ScriptedDialogs::InputBox(caption, prompt, defaultText);
  }
  std::function<void()> during;
};

TEST_F(StationCommands, EditChangesTheChosenStationEvenWhenTheListChangesMeanwhile) {
  StartWith("a|http://h:1/a\r\nb|http://h:1/b\r\n");
  ChangingDialogs changing;
  InstallDialogs(&changing);
  // A new list (new storage): the chosen station moved one place down.
  changing.during = [this] {
    WriteAppFile(QStringLiteral("radio.cfg"),
                 "0|http://h:1/0\r\na|http://h:1/a\r\nb|http://h:1/b\r\nz|http://h:1/z\r\n");
    form->LoadStations();
  };
  changing.AnswerInput(QStringLiteral("B2"));
  changing.AnswerInput(QString(), true);
  Select(1);
  form->Edit1Click();
  InstallDialogs(&dialogs);
  ASSERT_EQ(changing.asked.size(), 2u);
  EXPECT_EQ(changing.asked[0].defaultText, QStringLiteral("b"));
  ExpectEverywhere({"0|http://h:1/0", "a|http://h:1/a", "B2|http://h:1/b", "z|http://h:1/z"});
}

TEST_F(StationCommands, EditCancelledKeepsBytesTheLocaleCannotDecode) {
  const std::string latin1 = "Radio Caf\xE9|http://h:1/stream";
  StartWith(latin1 + "\r\n");
  dialogs.AnswerInput(QStringLiteral(""), true);
  dialogs.AnswerInput(QStringLiteral(""), true);
  Select(0);
  form->Edit1Click();
  ExpectEverywhere({latin1});
}

TEST_F(StationCommands, RemoveDeletesOnlyOnYesAndKeepsTheOrder) {
  const std::string file = "c|u3\r\na|u1\r\nb|u2\r\n";
  StartWith(file);

  Select(1);
  dialogs.AnswerYesNo(false);
  form->Delete1Click();
  ExpectEverywhere({"c|u3", "a|u1", "b|u2"});

  Select(1);
  dialogs.AnswerYesNo(true);
  form->sSpeedButton9Click();
  EXPECT_EQ(dialogs.asked.back().text, QStringLiteral("a\r\rDelete from list?"));
  ExpectEverywhere({"c|u3", "b|u2"});
  EXPECT_EQ(FindControl<StationBox>(*form, "TntListBox1")->currentRow(), -1);

  // Without a selection nothing is asked.
  dialogs.asked.clear();
  form->Delete1Click();
  form->sSpeedButton9Click();
  form->Edit1Click();
  form->TntListBox1DblClick();
  EXPECT_TRUE(dialogs.asked.empty());
  ExpectEverywhere({"c|u3", "b|u2"});
}

TEST_F(StationCommands, SetDefaultsReplacesTheListOnlyOnYes) {
  StartWith("mine|" + StationUrlPart(DefaultStationLines()[1]) + "\r\n");
  form->Session().UrlToPlay = StationUrlPart(DefaultStationLines()[1]);
  form->DeriveStationName();
  ASSERT_EQ(form->Session().StationName, "mine");

  dialogs.AnswerYesNo(false);
  form->Setdefaults1Click();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Warning);
  EXPECT_EQ(dialogs.asked[0].text,
            QStringLiteral("WARNING\rThis will replace all your saved radio stations with default ones.\rContinue?"));
  EXPECT_EQ(form->Stations().size(), 1u);

  dialogs.AnswerYesNo(true);
  form->Setdefaults1Click();
  ExpectEverywhere(DefaultStationLines());
  EXPECT_EQ(form->Session().StationName, StationNamePart(DefaultStationLines()[1]));
  EXPECT_EQ(form->Session().UrlToPlay, StationUrlPart(DefaultStationLines()[1]));
}

TEST_F(StationCommands, WithoutALoadedListAddDoesNothingAndSetDefaultsLoadsIt) {
  fake::FakeEngine::Get().version = 0x02030000;  // start-up stops before LoadStations
  StartWith("kept|http://h:1/k\r\n");
  EXPECT_TRUE(form->Stations().empty());
  dialogs.asked.clear();
  form->sSpeedButton8Click();
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), "kept|http://h:1/k\r\n");

  dialogs.AnswerYesNo(true);
  form->Setdefaults1Click();
  ExpectEverywhere(DefaultStationLines());
}

TEST_F(StationCommands, ChooseStopsThePlayingStationStoresTheUrlAndPlays) {
  auto& engine = fake::FakeEngine::Get();
  const auto opened = [&] {
    std::lock_guard lock(engine.mutex);
    return engine.openedUrls;
  };
  // The first station stays "connecting" until it is stopped.
  fake::OpenScript hanging;
  hanging.waitForCancel = true;
  engine.opens.push_back(hanging);

  // The second URL begins with the first, so both lines contain it.
  const std::string longUrl = "http://h:1/" + std::string(300, 'x');
  StartWith("One|http://h:1/s\r\nTwo|http://h:1/s2\r\nLong|" + longUrl + "\r\nNo URL|\r\n");
  Select(1);
  form->TntListBox1Click();
  EXPECT_EQ(FindControl<StationBox>(*form, "TntListBox1")->toolTip(), QStringLiteral("Two"));
  EXPECT_TRUE(FindControl<QToolButton>(*form, "sSpeedButton1")->isEnabled());
  EXPECT_TRUE(FindControl<QToolButton>(*form, "sSpeedButton9")->isEnabled());
  form->sSpeedButton1Click();
  EXPECT_EQ(form->Session().UrlToPlay, "http://h:1/s2");
  EXPECT_EQ(form->Session().StationName, "Two");
  ASSERT_TRUE(WaitUntil([&] { return opened().size() == 1; }));
  ASSERT_TRUE(form->Session().Playing());
  ASSERT_TRUE(FindControl<QToolButton>(*form, "sbitbtn1")->isEnabled());

  Select(0);
  form->TntListBox1DblClick();
  EXPECT_EQ(form->Session().UrlToPlay, "http://h:1/s");
  EXPECT_EQ(form->Session().StationName, "Two") << "the later of two matching lines names the station";
  EXPECT_EQ(Store().ReadString(kSettingsSection, "urltoplay", ""), "http://h:1/s");
  EXPECT_TRUE(form->Session().Playing());
  EXPECT_EQ(form->InfoText(), QString::fromUtf16(kOpeningMediaText));
  {
    std::lock_guard lock(engine.mutex);
    EXPECT_EQ(engine.cancelledTags.size(), 1u) << "Stop cancels the hanging open";
  }
  ASSERT_TRUE(WaitUntil([&] { return opened().size() == 2; }));
  EXPECT_EQ(opened(), (std::vector<std::string>{"http://h:1/s2", "http://h:1/s"}));

  Select(2);
  form->TntListBox1DblClick();
  EXPECT_EQ(form->Session().UrlToPlay, longUrl.substr(0, 255));
  EXPECT_EQ(Store().ReadString(kSettingsSection, "urltoplay", ""), longUrl.substr(0, 255));
  EXPECT_EQ(form->Session().StationName, "Long");

  Select(3);
  form->TntListBox1DblClick();
  EXPECT_EQ(form->Session().UrlToPlay, "");
  EXPECT_EQ(form->Session().StationName, "Long");
}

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

int main(int argc, char** argv) {
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
