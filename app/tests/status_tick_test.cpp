// The status tick, mute and the station commands against real stations: a
// local Icecast server with two tone mounts, heard through the real engine
// (SDL's dummy driver).
#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QLocale>
#include <QTabWidget>
#include <QSlider>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "application.h"
#include "icecast_server.h"
#include "shared_icecast.h"
#include "song_list_box.h"
#include "song_list_file.h"
#include "station_volume_fixture.h"

namespace {

// The tests share this server, so each one sets the titles it expects before it chooses a station.
icecastfixture::IcecastServer& Ice() { return testsupport::SharedIcecast::Server(); }

// The real engine, with every global volume it is given recorded.
std::mutex volumesMutex;
// Guarded by volumesMutex and shared by the whole process, in the order the engine was given the
// values; SetUp empties it for each test.
std::vector<uint32_t> volumes;

// Stands in for the engine's own SetConfig. The lock covers just the recording and is released
// before the real call, so a reader of the volumes does not wait for the engine.
int RecordingSetConfig(uint32_t option, uint32_t value) {
  if (option == ENGINE_CONFIG_STREAM_VOLUME) {
    std::lock_guard lock(volumesMutex);
    volumes.push_back(value);
  }
  return RealEngine().SetConfig(option, value);
}

// A copy of the real engine's table with one entry exchanged; the other calls go straight through
// to the real engine.
EngineApi RecordingEngine() {
  EngineApi api = RealEngine();
  api.SetConfig = RecordingSetConfig;
  return api;
}

// Ticks after every report as well as on its timer, so that each text a
// report shows is seen by a tick, however fast the reports come.
class TickingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  // The base class goes first, so that the extra tick already sees the text this report has set.
  // The other way round, each tick would look at the text before it.
  void HandlePlayerInfo(const PlayerReport& report) override {
    TForm1::HandlePlayerInfo(report);
    StatusTick();
  }
};

class LiveStation : public FormSandbox {
 protected:
  // The station file and the empty volume list have to be in place before the form starts, since
  // start-up reads the one and may add to the other.
  void SetUp() override {
    FormSandbox::SetUp();
    {
      std::lock_guard lock(volumesMutex);
      volumes.clear();
    }
    WriteAppFile(QStringLiteral("radio.cfg"), "One|" + Ice().Url("one") + "\r\nTwo|" + Ice().Url("two") + "\r\n");
    f = &Start<TickingForm>(engine_);
  }

  // Does what a double click does: the handler takes the station from the current row, so the row
  // is set first.
  void Choose(int row) {
    FindControl<StationBox>(*f, "TntListBox1")->setCurrentRow(row);
    f->TntListBox1DblClick();
  }

  // Waits for an exact match. On a timeout it records the text that was there instead and returns
  // false, so that callers can stop with ASSERT_TRUE.
  bool WaitForInfo(const QString& text) {
    const bool seen = WaitUntil([&] { return f->InfoText() == text; });
    if (!seen) ADD_FAILURE() << "info text stayed " << f->InfoText().toStdString();
    return seen;
  }

  QStringList BalloonTexts() const {
    QStringList texts;
    for (const auto& balloon : FindControl<TrayIcon>(*f, "JvTrayIcon1")->Balloons()) texts << balloon.text;
    return texts;
  }

  // Gives out a copy, so callers can look at several values without holding the lock.
  static std::vector<uint32_t> Volumes() {
    std::lock_guard lock(volumesMutex);
    return volumes;
  }

  EngineApi engine_ = RecordingEngine();
  TForm1* f = nullptr;
};

// Follows one station through connecting, buffering and titles. Each new text gets a balloon,
// while the history takes song titles alone. Titles are shown with a space in front, hence " First
// Song" for "First Song".
TEST_F(LiveStation, EveryNewTextIsAnnouncedAndSongsGoToTheHistory) {
  ASSERT_TRUE(Ice().SetTitle("one", "First Song"));
  f->Session().FavoriteCandidate = QStringLiteral("Fav Pick");
  Choose(0);
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" First Song")));

  const QStringList texts = BalloonTexts();
  for (const auto& balloon : FindControl<TrayIcon>(*f, "JvTrayIcon1")->Balloons())
    EXPECT_EQ(balloon.title, QStringLiteral("One"));
  EXPECT_TRUE(texts.contains(QString::fromUtf16(kConnectingText))) << texts.join(u'|').toStdString();
  // Matches the fixed part of the text, as the number of buffering balloons and what follows in
  // them depend on how the stream arrives.
  EXPECT_FALSE(texts.filter(QStringLiteral("\rbuffering... ")).isEmpty()) << texts.join(u'|').toStdString();
  EXPECT_EQ(texts.back(), QStringLiteral(" First Song"));
  EXPECT_EQ(HistoryTitles(), QStringList{QStringLiteral(" First Song")})
      << "no line for the connecting and buffering texts";
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->Hint(), QStringLiteral("One\r First Song"));

  // The station's headers, for the information box.
  f->InfoPanelClick();
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().text, QStringLiteral("Station One\r\nbitrate: 128"));

  // A title of three characters makes way for the favorite candidate, which
  // is announced once at the next tick.
  ASSERT_TRUE(Ice().SetTitle("one", "abc"));
  // The title is announced first and the candidate replaces it at the following tick, so the last
  // balloon is the one to wait for. The candidate carries two spaces in front, an ordinary title
  // one.
  ASSERT_TRUE(WaitUntil([&] { return BalloonTexts().back() == QStringLiteral("  Fav Pick"); }));
  EXPECT_EQ(BalloonTexts().count(QStringLiteral(" abc")), 1);
  EXPECT_EQ(f->InfoText(), QStringLiteral("  Fav Pick"));
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->Hint(), QStringLiteral("One\r  Fav Pick"));

  // Notifications off: the title is taken silently.
  FindControl<QCheckBox>(*f, "sCheckBox2")->setChecked(false);
  // Counted after the box is unchecked, so that balloons shown earlier do not matter.
  const std::size_t balloons = FindControl<TrayIcon>(*f, "JvTrayIcon1")->Balloons().size();
  const QStringList historyBefore = HistoryTitles();
  ASSERT_TRUE(Ice().SetTitle("one", "Quiet Song"));
  // With no balloon to wait for, the remembered title is the sign that a tick has taken the new
  // text. The checks below depend on it: without this wait they would pass simply because nothing
  // had happened yet.
  ASSERT_TRUE(WaitUntil([&] { return f->Session().LastNotifiedTitle == QStringLiteral(" Quiet Song"); }));
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->Balloons().size(), balloons);
  // Switching notifications off stops the history line too; the tray hint still follows the title.
  EXPECT_EQ(HistoryTitles(), historyBefore);
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->Hint(), QStringLiteral("One\r Quiet Song"));
}

TEST_F(LiveStation, ATitleChangeWritesOneHistoryLineThatTheOpenWindowShows) {
  ASSERT_TRUE(Ice().SetTitle("one", "Before"));
  // Stored before the window is opened, because the window takes its first tab from the settings;
  // tab 1 is the history, which has to be visible for the checks at the end.
  f->Store()->WriteInteger(kSettingsSection, "tab", 1);
  f->sSpeedButton6Click();
  ASSERT_EQ(f->FavoritesWindow().sPageControl2->currentIndex(), 1);
  Choose(0);
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" Before")));
  // Taken once " Before" is on show. The form ticks right after each report, so the line for that
  // title is already in and is not counted as new.
  const QStringList before = f->FavoritesWindow().History();

  // A character outside Latin-1, so the title has to pass through the stream, the window and the
  // history file as UTF-8.
  const QString title = QStringLiteral(u"Next Song \u266B");
  ASSERT_TRUE(Ice().SetTitle("one", title.toUtf8().toStdString()));
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" ") + title));
  // Time for a second line, if one were coming.
  testsupport::PumpFor(std::chrono::milliseconds(500));
  const QStringList after = f->FavoritesWindow().History();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.mid(0, before.size()), before);
  const QString line = after.back();
  EXPECT_TRUE(line.startsWith(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) + u' '))
      << line.toStdString();
  // Two spaces follow the arrow: one belongs to the separator, the other is the space in front of
  // the shown title.
  EXPECT_TRUE(line.endsWith(QStringLiteral(" -->  ") + title)) << line.toStdString();
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), FormatSongList(after).toStdString());

  // Selected and scrolled into view in the open window.
  const SongListBox* list = f->FavoritesWindow().TntListBox2;
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->currentIndex().row(), after.size() - 1);
  EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
  // It is enough that part of the row is in view.
  EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
}

TEST_F(LiveStation, MuteHoldsAtEveryTickUntilAFavoriteComesUp) {
  ASSERT_TRUE(Ice().SetTitle("one", "Warm Up"));
  FindControl<QCheckBox>(*f, "sCheckBox4")->setChecked(true);
  // "Song A" equals the second favorite but for the case of its letters; the first one merely
  // contains it.
  WriteAppFile(QStringLiteral("fav.txt"),
               FormatSongList({QStringLiteral("Song A (live)"), QStringLiteral("song a")}).toStdString());
  // The form has already started, so the new file has to be read in by hand.
  f->ReloadFavorites();
  FindControl<QSlider>(*f, "sTrackBar1")->setValue(2500);
  Choose(0);
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" Warm Up")));
  ASSERT_TRUE(FindControl<QToolButton>(*f, "sSpeedButton4")->isEnabled());

  f->sSpeedButton4Click();
  // Counted after the click. Three further zeros at the end of the list show that silence is set
  // again and again, not just once by the click.
  const std::size_t before = Volumes().size();
  // The timer's ticks silence the engine over and over.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<uint32_t> v = Volumes();
    return v.size() >= before + 3 && v[v.size() - 1] == 0 && v[v.size() - 2] == 0 && v[v.size() - 3] == 0;
  }));
  EXPECT_FALSE(FindControl<QSlider>(*f, "sTrackBar1")->isEnabled());
  EXPECT_FALSE(FindControl<ClickableLabel>(*f, "Image1")->isHidden());
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->ImageIndex(), 1);
  EXPECT_TRUE(FindControl<QAction>(*f, "Mute1")->isChecked());

  ASSERT_TRUE(Ice().SetTitle("one", "Song A"));
  ASSERT_TRUE(WaitUntil([&] { return !f->Session().Muted; }));
  // 2500 on the slider corresponds to an engine volume of 10000 - 2500 = 7500. Volume and icon
  // need not change at the same moment as the Muted flag, so both are waited for.
  ASSERT_TRUE(
      WaitUntil([&] { return Volumes().back() == 7500u && FindControl<ClickableLabel>(*f, "Image1")->isHidden(); }));
  EXPECT_TRUE(FindControl<QSlider>(*f, "sTrackBar1")->isEnabled());
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->ImageIndex(), 0);
  EXPECT_FALSE(FindControl<QAction>(*f, "Mute1")->isChecked());
  EXPECT_EQ(f->InfoText(), QStringLiteral(" Song A"));
}

TEST_F(LiveStation, ChoosingAnotherStationStopsTheFirstAndEditLeavesPlaybackAlone) {
  ASSERT_TRUE(Ice().SetTitle("one", "On One"));
  ASSERT_TRUE(Ice().SetTitle("two", "On Two"));
  Choose(0);
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" On One")));
  // The handle is kept to ask the engine about the first stream after it has been replaced.
  const uint32_t first = f->StreamHandle();
  ASSERT_NE(first, 0u);

  Choose(1);
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" On Two")));
  EXPECT_EQ(f->Session().IcyName, "Station Two");
  EXPECT_EQ(f->Session().StationName, "Two");
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->LastBalloon().title, QStringLiteral("Two"));
  const uint32_t second = f->StreamHandle();
  EXPECT_NE(second, first);
  EXPECT_EQ(f->Engine().ChannelIsActive(first), 0u) << "the first station was stopped";
  // The title can be on show before the sound starts, so the playing state is waited for.
  ASSERT_TRUE(WaitUntil([&] { return f->Engine().ChannelIsActive(second) == 1u; }));

  // Renaming the playing station changes the list and the file only.
  dialogs.AnswerInput(QStringLiteral("Zwei"));
  dialogs.AnswerInput(QString(), true);
  FindControl<StationBox>(*f, "TntListBox1")->setCurrentRow(1);
  f->Edit1Click();
  EXPECT_EQ(BoxNames(), (QStringList{QStringLiteral("One"), QStringLiteral("Zwei")}));
  EXPECT_TRUE(f->Session().Playing());
  EXPECT_EQ(f->StreamHandle(), second);
  EXPECT_EQ(f->Session().UrlToPlay, Ice().Url("two"));
  // The session keeps the name it was started with, although the list now says "Zwei"; balloons go
  // on using the old name too.
  EXPECT_EQ(f->Session().StationName, "Two");
  // A title sent after the edit still arrives, which shows that the stream kept running and was
  // not merely left marked as playing.
  ASSERT_TRUE(Ice().SetTitle("two", "Still Two"));
  ASSERT_TRUE(WaitForInfo(QStringLiteral(" Still Two")));
  EXPECT_EQ(f->Engine().ChannelIsActive(second), 1u);
  EXPECT_EQ(FindControl<TrayIcon>(*f, "JvTrayIcon1")->LastBalloon().title, QStringLiteral("Two"));
}

}  // namespace

int main(int argc, char** argv) {
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The mounts have to be registered before the first test asks for the server. "Station One" and
  // "Station Two" are the names the stream headers report; the names in the station list are
  // separate.
  testsupport::SharedIcecast::Register({{"one", icecastfixture::Codec::Mp3, 440, "Station One", ""},
                                         {"two", icecastfixture::Codec::Mp3, 660, "Station Two", ""}});
  return RUN_ALL_TESTS();
}
