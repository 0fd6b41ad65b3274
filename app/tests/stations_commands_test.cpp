// The station list on the main window: radio.cfg at start-up, the commands
// with scripted answers, and saves that fail.
#include <QApplication>
#include <functional>
#include <utility>
#include <QToolButton>

#include "application.h"
#include "fake_engine.h"
#include "narrow_text.h"
#include "station_file.h"
#include "station_lines.h"
#include "stations_commands_fixture.h"

namespace {

using namespace stationtest;

// The start-up runs with no station file prepared, so the defaults have to be written first and
// then read back into the list. The stored URL belongs to the third default line, which lets one
// start prove both the file and the name derived from it.
TEST_F(StationCommands, FirstStartWritesTheDefaultsAndShowsThemInFileOrder) {
  // Written before Start, because the session is expected to pick up the URL and look up its
  // station name during start-up.
  Store().WriteString(kSettingsSection, "urltoplay", StationUrlPart(DefaultStationLines()[2]));
  TForm1& f = Start(engine_);
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), DefaultFileBytes());
  EXPECT_EQ(f.Stations(), DefaultStationLines());
  EXPECT_EQ(BoxNames(), DefaultNames());
  // Naming the station from the stored URL does not select its row; the box starts without a
  // selection.
  EXPECT_EQ(FindControl<StationBox>(f, "TntListBox1")->currentRow(), -1);
  EXPECT_EQ(f.Session().StationName, StationNamePart(DefaultStationLines()[2]));
}

// An empty radio.cfg and a missing one mean different things: the missing one is filled with the
// defaults, the empty one is a list the user has emptied and has to survive a restart.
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
  // locale's encoding (UTF-8 on Linux, the code page on Windows), and
  // everything after a NUL ignored.
  const char tail[] = "|http://h:1/c\r\r\nalpha|http://h:1/a\0junk|x";
  // The tail holds a NUL, so its length is passed explicitly; built from the pointer alone, the
  // string would end before "junk". The minus one drops just the terminator the compiler adds. In
  // the tail, "\r\r\n" is a CR end followed by a CR LF end, which makes the empty line.
  StartWith("zulu|http://h:1/z\n" + WideToNarrow(QStringLiteral(u"Café Ö")) + std::string(tail, sizeof tail - 1));
  // Loading keeps the order of the file. The sorting seen further down comes from adding a
  // station, not from reading.
  EXPECT_EQ(BoxNames(), (QStringList{QStringLiteral("zulu"), QStringLiteral(u"Café Ö"), QStringLiteral(""), QStringLiteral("alpha")}));

  dialogs.AnswerInput(QStringLiteral("Beta"));
  dialogs.AnswerInput(QStringLiteral("http://h:1/b"));
  form->sSpeedButton8Click();
  // The expected order ignores case: by plain bytes "Beta" (0x42) would come before "alpha"
  // (0x61). The empty line is kept as a station and sorts first.
  ExpectEverywhere({"", "alpha|http://h:1/a", "Beta|http://h:1/b", WideToNarrow(QStringLiteral(u"Café Ö")) + "|http://h:1/c",
                    "zulu|http://h:1/z"});
  EXPECT_EQ(FindControl<StationBox>(*form, "TntListBox1")->currentRow(), -1);
}

// A cancelled box counts as empty text and does not stop the command, so two cancels still add the
// line "|".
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
  // The new line sorts by its empty name, ahead of "b". Comparing raw bytes of whole lines would
  // put it last, as the bar is 0x7C and "b" is 0x62.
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

// The cases share one form and build on each other: each one starts from the list the case before
// it left, so their order matters and the expected lists cannot be read on their own.
TEST_F(StationCommands, EditOffersTheCurrentPartsResortsAndLeavesTheChosenStationAlone) {
  const std::string longUrl = "http://h:1/" + std::string(300, 'u');
  StartWith("b|" + longUrl + "\r\nc|http://h:1/c\r\n");
  // The session plays "c", the station the third case gives a new URL. The edit has to change the
  // list and leave these two values as they are.
  form->Session().UrlToPlay = "http://h:1/c";
  form->Session().StationName = "c";

  struct Case {
    const char* what;
    int row;
    std::vector<std::pair<const char*, bool>> answers;  // text, cancelled
    std::vector<std::string> after;
  };
  // The long URL has 11 + 300 = 311 characters, so the cut to 255 really takes something away.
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
    // Copied before the edit, since the command replaces and moves the line; the boxes must have
    // offered the parts of this old line.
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
  // No case may reach the engine: editing a station, even the chosen one, does not open a stream.
  EXPECT_TRUE(fake::FakeEngine::Get().openedUrls.empty());
}

// Scripted boxes that run `during` when the first input box opens, as
// anything else may while a modal box waits.
class ChangingDialogs : public ScriptedDialogs {
 public:
  QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override {
    // The exchange empties the member before the old function runs, so the change happens once, at
    // the first box, and the second box finds nothing to run. It comes ahead of the scripted
    // answer, as a change made while the box is still open would.
    if (during) std::exchange(during, nullptr)();
    return ScriptedDialogs::InputBox(caption, prompt, defaultText);
  }
  std::function<void()> during;
};

// The edit has to find its station again by content. Station "b" starts in row 1 and is in row 2
// after the reload; writing the answer back to row 1 would overwrite "a".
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
  // The cancelled second box keeps the URL, so "b" becomes "B2" with its old address.
  changing.AnswerInput(QString(), true);
  Select(1);
  form->Edit1Click();
  // The fixture's dialogs go back in before the checks, because an ASSERT that fails leaves the
  // test and destroys the local object.
  InstallDialogs(&dialogs);
  ASSERT_EQ(changing.asked.size(), 2u);
  EXPECT_EQ(changing.asked[0].defaultText, QStringLiteral("b"));
  ExpectEverywhere({"0|http://h:1/0", "a|http://h:1/a", "B2|http://h:1/b", "z|http://h:1/z"});
}

TEST_F(StationCommands, EditCancelledKeepsBytesTheLocaleCannotDecode) {
  // In UTF-8 the byte E9 opens a longer sequence that the bar cannot continue, so it does not
  // decode. A trip through QString would put a replacement character in its place; kept parts
  // therefore have to be carried over as bytes.
  const std::string latin1 = "Radio Caf\xE9|http://h:1/stream";
  StartWith(latin1 + "\r\n");
  dialogs.AnswerInput(QStringLiteral(""), true);
  dialogs.AnswerInput(QStringLiteral(""), true);
  Select(0);
  form->Edit1Click();
  ExpectEverywhere({latin1});
}

TEST_F(StationCommands, RemoveDeletesOnlyOnYesAndKeepsTheOrder) {
  // The file is not sorted, so a removal that also sorted, as adding and editing do, would show
  // up.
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
  // The user's line has the URL of the second default under a name of its own, so after the
  // replacement the same URL has to yield another station name.
  StartWith("mine|" + StationUrlPart(DefaultStationLines()[1]) + "\r\n");
  form->Session().UrlToPlay = StationUrlPart(DefaultStationLines()[1]);
  // Assigning UrlToPlay directly does not rename the station, so the name is derived here by hand.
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
  // Drops whatever start-up itself asked about the engine version, so that the next check sees the
  // boxes of the Add command alone.
  dialogs.asked.clear();
  form->sSpeedButton8Click();
  EXPECT_TRUE(dialogs.asked.empty());
  // Saving from a list that was not loaded would replace the user's file with the new line alone;
  // "kept" must still be there.
  EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), "kept|http://h:1/k\r\n");

  dialogs.AnswerYesNo(true);
  form->Setdefaults1Click();
  ExpectEverywhere(DefaultStationLines());
}

TEST_F(StationCommands, ChooseStopsThePlayingStationStoresTheUrlAndPlays) {
  auto& engine = fake::FakeEngine::Get();
  // Returns a copy taken under the engine's mutex, because streams are opened while the test goes
  // on and the vector may grow meanwhile.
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
  // The open has to have begun before another station is chosen; otherwise there would be no
  // hanging open to cancel.
  ASSERT_TRUE(WaitUntil([&] { return opened().size() == 1; }));
  ASSERT_TRUE(form->Session().Playing());
  ASSERT_TRUE(FindControl<QToolButton>(*form, "sbitbtn1")->isEnabled());

  // Chooses "One", whose URL is the start of the URL of "Two". The name is looked up by finding
  // the URL within the lines, so both match.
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

  // A line without a URL empties UrlToPlay but leaves the last name in place. An empty text is
  // contained in every line, so a plain search would have come up with "No URL" here.
  Select(3);
  form->TntListBox1DblClick();
  EXPECT_EQ(form->Session().UrlToPlay, "");
  EXPECT_EQ(form->Session().StationName, "Long");
}

}  // namespace

// Widgets need an application object, so it is made before the first test and outlives the last.
// InitGoogleTest then takes its own options out of the arguments.
int main(int argc, char** argv) {
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
