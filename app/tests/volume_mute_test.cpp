// Volume, mute, the station information box, the web search, and the status
// tick's rules, on the main window with the scripted engine.
#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include "application.h"
#include "fake_engine.h"
#include "song_list_file.h"
#include "station_volume_fixture.h"

namespace {

// Drives the main window against a scripted engine and checks what a click or slider move does at
// once and what waits for the next status tick. Tests start a window, change a control, the
// session or the info text, call StatusTick by hand, then read the result from the engine's
// recorded settings, the widgets, the tray icon's balloon list and the history. The engine is one
// object shared by the whole process, so its record is cleared before each test. Files and stored
// settings must be in place before the window starts, as start-up reads them.
class VolumeAndTick : public FormSandbox {
 protected:
  void SetUp() override {
    FormSandbox::SetUp();
    fake::FakeEngine::Get().Reset();
  }

  // Every global volume the window gave the engine, in order.
  static std::vector<uint32_t> Volumes() {
    auto& engine = fake::FakeEngine::Get();
    // The volumes are copied out under the engine's lock, so callers compare a snapshot rather
    // than a list that may still grow.
    std::lock_guard lock(engine.mutex);
    std::vector<uint32_t> volumes;
    for (const auto& [option, value] : engine.configs) {
      if (option == ENGINE_CONFIG_STREAM_VOLUME) volumes.push_back(value);
    }
    return volumes;
  }
  static uint32_t LastVolume() {
    const std::vector<uint32_t> volumes = Volumes();
    // The fallback lies outside the 0 to 10000 range, so "nothing was sent" can't pass for the 0
    // of a muted window.
    return volumes.empty() ? 0xFFFFFFFFu : volumes.back();
  }

  // A window playing (as far as the tick can tell) one station, "Test FM".
  TForm1& StartPlaying(const std::string& radioCfg = "Test FM|http://h:1/stream\r\n") {
    WriteAppFile(QStringLiteral("radio.cfg"), radioCfg);
    TForm1& f = Start(engine_);
    f.Session().StationName = "Test FM";
    // Name and phase are set directly on the session, so no stream has to be opened or reported by
    // the engine.
    f.Session().SetPhase(PlayerPhase::Playing);
    return f;
  }

  // Sets the info text as a report would, then runs one tick.
  void Show(const QString& text) {
    // Setting the text announces nothing by itself. The tick compares it with the last title taken
    // and acts on a difference.
    form->SetInfoText(text);
    form->StatusTick();
  }

  QStringList BalloonTexts() const {
    QStringList texts;
    // The tray icon records a balloon before it asks whether the desktop can show one, so this
    // list is complete even on a machine without a tray.
    for (const auto& balloon : FindControl<TrayIcon>(*form, "JvTrayIcon1")->Balloons()) texts << balloon.text;
    return texts;
  }

  bool GlyphIs(const QLabel* image) const {
    const QPixmap expected = image->pixmap();
    // The icon is drawn at the label's own size and both images are brought to one pixel format,
    // since equal pictures stored in different formats would compare as unequal.
    const QImage shown = FindControl<QToolButton>(*form, "sSpeedButton4")->icon().pixmap(expected.size()).toImage();
    return shown.convertToFormat(QImage::Format_ARGB32) == expected.toImage().convertToFormat(QImage::Format_ARGB32);
  }

  EngineApi engine_ = fake::FakeEngine::Api();
};

TEST_F(VolumeAndTick, TrackBarPositionsGiveLabelEngineVolumeAndStoredValue) {
  TForm1& f = Start(engine_);
  struct Row {
    int position;
    const char* label;
    uint32_t volume;
  };
  // Each row differs from the one before, so every change runs the handler.
  const Row rows[] = {{0, "100%", 10000}, {99, "100%", 9901}, {100, "99%", 9900},
                      {5000, "50%", 5000}, {9999, "1%", 1},    {10000, "0%", 0}};
  // The slider runs backwards: the engine gets 10000 minus the position, and the label rounds the
  // percentage up. Position 99 gives 9901, shown as 100%, while 100 gives 9900, shown as 99%. At
  // 9999 a volume of 1 still reads 1%, so 0% appears only for silence.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    FindControl<QSlider>(f, "sTrackBar1")->setValue(row.position);
    EXPECT_EQ(FindControl<ClickableLabel>(f, "sPanel2")->text(), QString::fromLatin1(row.label));
    EXPECT_EQ(LastVolume(), row.volume);
    EXPECT_EQ(Store().ReadInteger(kSettingsSection, "volume", -1), row.position);
  }
}

TEST_F(VolumeAndTick, StoredVolumeIsClampedAtStartUp) {
  struct Case {
    const char* what;
    bool store;
    int stored;
    int position;
    const char* label;
    // Volumes sent during start-up. The list is empty when the slider stays at 0, because its
    // change handler then never runs.
    std::vector<uint32_t> volumes;
    int storedAfter;
  };
  // Nothing stored must come first: a store cannot forget a value.
  const std::vector<Case> cases = {
      {"nothing stored: 5", false, 0, 5, "100%", {9995}, 5},
      {"0 is the start position: no change", true, 0, 0, "100%", {}, 0},
      {"above the range", true, 20000, 10000, "0%", {0}, 10000},
      {"below the range: clamped to the start position", true, -3, 0, "100%", {}, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.store) Store().WriteInteger(kSettingsSection, "volume", c.stored);
    // Drops what the previous case's window sent, so the list holds this start-up alone.
    fake::FakeEngine::Get().Reset();
    TForm1& f = Start(engine_);
    EXPECT_EQ(FindControl<QSlider>(f, "sTrackBar1")->value(), c.position);
    EXPECT_EQ(FindControl<ClickableLabel>(f, "sPanel2")->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(Volumes(), c.volumes);
    // The store is corrected only through the slider's handler. 20000 moves the slider to 10000
    // and is rewritten as 10000, but -3 is clamped to 0, where the slider already stands, so -3
    // stays in the store.
    EXPECT_EQ(Store().ReadInteger(kSettingsSection, "volume", -1), c.storedAfter);
    form.reset();
  }
}

TEST_F(VolumeAndTick, EveryTickMirrorsTheMuteState) {
  TForm1& f = Start(engine_);
  FindControl<QSlider>(f, "sTrackBar1")->setValue(3000);
  f.sSpeedButton4Click();
  ASSERT_TRUE(f.Session().Muted);
  EXPECT_TRUE(FindControl<ClickableLabel>(f, "Image1")->isHidden()) << "indicators wait for the tick";
  // The second round shows that a repeated tick holds the muted state instead of toggling it.
  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    f.StatusTick();
    EXPECT_EQ(LastVolume(), 0u);
    EXPECT_FALSE(FindControl<QSlider>(f, "sTrackBar1")->isEnabled());
    EXPECT_TRUE(FindControl<ClickableLabel>(f, "sPanel2")->isHidden());
    EXPECT_FALSE(FindControl<ClickableLabel>(f, "Image1")->isHidden());
    EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->ImageIndex(), 1);
    EXPECT_TRUE(FindControl<QAction>(f, "Mute1")->isChecked());
  }
  // A position set while muted reaches the engine, and the next tick
  // silences it again.
  FindControl<QSlider>(f, "sTrackBar1")->setValue(4000);
  EXPECT_EQ(LastVolume(), 6000u);
  f.StatusTick();
  EXPECT_EQ(LastVolume(), 0u);

  f.sSpeedButton4Click();
  EXPECT_FALSE(FindControl<ClickableLabel>(f, "Image1")->isHidden());
  f.StatusTick();
  // The volume comes back as 10000 - 4000 = 6000, from the position set while muted, not as the
  // 7000 in force before muting.
  EXPECT_EQ(LastVolume(), 6000u);
  EXPECT_TRUE(FindControl<QSlider>(f, "sTrackBar1")->isEnabled());
  EXPECT_FALSE(FindControl<ClickableLabel>(f, "sPanel2")->isHidden());
  EXPECT_TRUE(FindControl<ClickableLabel>(f, "Image1")->isHidden());
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->ImageIndex(), 0);
  EXPECT_FALSE(FindControl<QAction>(f, "Mute1")->isChecked());
}

TEST_F(VolumeAndTick, EveryMuteControlTogglesButOnlyTheWindowsSwapTheGlyph) {
  struct Control {
    const char* what;
    std::function<void(TForm1&)> press;
    // Whether pressing the control changes the mute button's picture: Image5 while muted, Image4
    // otherwise. The tray menu changes the mute state alone.
    bool swapsGlyph;
  };
  const std::vector<Control> controls = {
      {"mute button", [](TForm1& f) { f.sSpeedButton4Click(); }, true},
      {"volume label", [](TForm1& f) { f.sPanel2Click(); }, true},
      {"mute indicator", [](TForm1& f) { f.Image1Click(); }, true},
      {"tray menu", [](TForm1& f) { FindControl<QAction>(f, "Mute1")->trigger(); }, false},
  };
  TForm1& f = Start(engine_);
  ASSERT_TRUE(GlyphIs(FindControl<QLabel>(f, "Image4")));
  for (const Control& c : controls) {
    SCOPED_TRACE(c.what);
    c.press(f);
    EXPECT_TRUE(f.Session().Muted);
    EXPECT_TRUE(GlyphIs(c.swapsGlyph ? FindControl<QLabel>(f, "Image5") : FindControl<QLabel>(f, "Image4")));
    EXPECT_FALSE(FindControl<QAction>(f, "Mute1")->isChecked()) << "only the tick sets the check mark";
    f.StatusTick();
    EXPECT_TRUE(FindControl<QAction>(f, "Mute1")->isChecked());
    c.press(f);
    EXPECT_FALSE(f.Session().Muted);
    EXPECT_TRUE(GlyphIs(FindControl<QLabel>(f, "Image4")));
    EXPECT_TRUE(FindControl<QAction>(f, "Mute1")->isChecked());
    // Besides being checked itself, this tick clears the check mark for the next control, which
    // shares the window and expects to start unmarked.
    f.StatusTick();
    EXPECT_FALSE(FindControl<QAction>(f, "Mute1")->isChecked());
  }
}

TEST_F(VolumeAndTick, StationInformationBoxNeedsAStationName) {
  TForm1& f = Start(engine_);
  f.sPanel4Click();
  f.InfoPanelClick();
  EXPECT_TRUE(dialogs.asked.empty());

  f.Session().IcyName = "Jazz FM";
  f.Session().BitrateText = "bitrate: 128";
  f.sBitBtn1Click();  // the box still knows the last station after Stop
  f.sPanel4Click();
  f.InfoPanelClick();
  ASSERT_EQ(dialogs.asked.size(), 2u);
  for (const auto& question : dialogs.asked) {
    EXPECT_EQ(question.kind, ScriptedDialogs::Kind::Message);
    EXPECT_EQ(question.icon, Dialogs::Icon::Information);
    // The box joins the two session texts with a carriage return and line feed. Both handlers ask
    // the same question, hence two identical entries.
    EXPECT_EQ(question.text, QStringLiteral("Jazz FM\r\nbitrate: 128"));
  }
}

TEST_F(VolumeAndTick, WebSearchEncodesTheTextAsUtf8UnderTheConfiguredAddress) {
  TForm1& f = Start(engine_);
  std::vector<QByteArray> opened;
  f.SetOpenUrlHook([&](const QUrl& url) { opened.push_back(url.toEncoded()); });

  // Stopped: the idle banner, carriage return and all.
  f.sSpeedButton7Click();
  // The characters &, + and # would cut or change the query if left bare, so they must arrive as
  // %26, %2B and %23. The é becomes its two UTF-8 bytes, %C3%A9, and the leading space is kept as
  // %20.
  f.OpenWebSearch(QStringLiteral(u" Artist - Song & Co +1 #2 Café/?"));
  // The address is read at each search, so a change works in an open window. "search?hl=en&q=" is
  // appended straight to it, which is why the value ends in a slash.
  Store().WriteString(kSettingsSection, "searchurl", "http://127.0.0.1:9/find/");
  f.OpenWebSearch(QStringLiteral("x"));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0],
            "https://www.google.com/search?hl=en&q=%0D%0A...%3A%3A%28%20Sorvela%20Radio%20Player%20%29%3A%3A...");
  EXPECT_EQ(opened[1],
            "https://www.google.com/search?hl=en&q=%20Artist%20-%20Song%20%26%20Co%20%2B1%20%232%20Caf%C3%A9%2F%3F");
  EXPECT_EQ(opened[2], "http://127.0.0.1:9/find/search?hl=en&q=x");
}

TEST_F(VolumeAndTick, EachNewTextGetsABalloonAndSongsAHistoryLine) {
  TForm1& f = StartPlaying();
  struct Step {
    QString text;
    bool historyLine;
  };
  // A text containing "buffering" in any letter case counts as a status, so even the song-like
  // third step gets a balloon but no history line.
  const std::vector<Step> steps = {
      {QString::fromUtf16(kConnectingText), false},
      {QStringLiteral("\rbuffering... 42%"), false},
      {QStringLiteral(" Live BUFFERING Session"), false},
      {QStringLiteral(" Hello"), true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text.toStdString());
    const QStringList historyBefore = HistoryTitles();
    Show(step.text);
    EXPECT_EQ(f.Session().LastNotifiedTitle, step.text);
    EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().title, QStringLiteral("Test FM"));
    EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().text, step.text);
    EXPECT_EQ(HistoryTitles(), step.historyLine ? historyBefore + QStringList{step.text} : historyBefore);
    // The hint keeps its carriage return here. The tray icon turns it into a line feed only in the
    // tooltip it hands to the desktop.
    EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Hint(), QStringLiteral("Test FM\r") + step.text);
  }
  // The same text again is no change.
  f.StatusTick();
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().size(), steps.size());
  EXPECT_EQ(HistoryTitles(), QStringList{QStringLiteral(" Hello")});
  const QByteArray written = FormatSongList(f.FavoritesWindow().History());
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), written.toStdString());
}

TEST_F(VolumeAndTick, WithNotificationsOffATitleIsTakenButNotAnnounced) {
  TForm1& f = StartPlaying();
  FindControl<QCheckBox>(f, "sCheckBox2")->setChecked(false);
  Show(QStringLiteral(" Quiet"));
  // The title is marked as taken even with notifications off. Switching them on again therefore
  // doesn't announce it late; only the next new text does.
  EXPECT_EQ(f.Session().LastNotifiedTitle, QStringLiteral(" Quiet"));
  FindControl<QCheckBox>(f, "sCheckBox2")->setChecked(true);
  f.StatusTick();
  EXPECT_TRUE(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().empty());
  EXPECT_TRUE(HistoryTitles().empty());
  Show(QStringLiteral(" Loud"));
  EXPECT_EQ(BalloonTexts(), QStringList{QStringLiteral(" Loud")});
  EXPECT_EQ(HistoryTitles(), QStringList{QStringLiteral(" Loud")});
}

TEST_F(VolumeAndTick, AShortTitleGivesWayToTheFavoriteCandidateOnce) {
  for (const QString& candidate : {QStringLiteral("Fav Pick"), QString()}) {
    SCOPED_TRACE(candidate.toStdString());
    // The second round expects an exact history, so lines saved by the first must not be loaded
    // again.
    QFile::remove(AppFile(QStringLiteral("history.txt")));
    TForm1& f = StartPlaying();
    f.Session().FavoriteCandidate = candidate;
    Show(QStringLiteral(" abcd"));  // five characters are enough
    EXPECT_EQ(f.InfoText(), QStringLiteral(" abcd"));
    Show(QStringLiteral(" abc"));
    // A text of four characters is announced first and then replaced, within the same tick, by two
    // spaces and the candidate. The next tick announces that as a new text. With an empty
    // candidate the filler is itself shorter than five characters, yet the further ticks must not
    // announce it again.
    const QString filler = QStringLiteral("  ") + candidate;
    EXPECT_EQ(f.InfoText(), filler);
    EXPECT_EQ(f.Session().CurrentTitle, filler);
    for (int tick = 0; tick < 3; ++tick) f.StatusTick();
    EXPECT_EQ(BalloonTexts(), (QStringList{QStringLiteral(" abcd"), QStringLiteral(" abc"), filler}));
    EXPECT_EQ(HistoryTitles(), (QStringList{QStringLiteral(" abcd"), QStringLiteral(" abc"), filler}));
    form.reset();
  }

  // With no station in the box the text and the hint are left alone.
  TForm1& f = StartPlaying("");
  // The session still has the name "Test FM" here, so it is the empty station box that stops the
  // replacement and the hint.
  Show(QStringLiteral(" abc"));
  f.StatusTick();
  EXPECT_EQ(f.InfoText(), QStringLiteral(" abc"));
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Hint(), QStringLiteral("Sorvela Radio Player"));
}

TEST_F(VolumeAndTick, UnmuteOnFavoriteActsOnlyWhenTheTitleChanges) {
  WriteAppFile(QStringLiteral("fav.txt"), FormatSongList({QStringLiteral("Song A (live)"), QStringLiteral("song b")}).toStdString());
  TForm1& f = StartPlaying();
  f.ReloadFavorites();
  FindControl<QCheckBox>(f, "sCheckBox4")->setChecked(true);
  FindControl<QSlider>(f, "sTrackBar1")->setValue(2000);
  f.sSpeedButton4Click();
  f.StatusTick();
  ASSERT_EQ(LastVolume(), 0u);

  Show(QStringLiteral(" Song B"));  // "song b" differs in case
  EXPECT_TRUE(f.Session().Muted);
  // " Song A" matches the favorite "Song A (live)" although it has a leading space and is only
  // part of that line.
  Show(QStringLiteral(" Song A"));
  EXPECT_FALSE(f.Session().Muted);
  // The tick deals with mute and volume before it looks at the title, so an unmute caused by the
  // title is heard one tick later, as 10000 - 2000 = 8000.
  EXPECT_EQ(LastVolume(), 0u) << "the sound comes back with the next tick";
  EXPECT_FALSE(FindControl<ClickableLabel>(f, "Image1")->isHidden());
  EXPECT_TRUE(GlyphIs(FindControl<QLabel>(f, "Image5"))) << "the glyph is left as it was";
  f.StatusTick();
  EXPECT_EQ(LastVolume(), 8000u);
  EXPECT_TRUE(FindControl<ClickableLabel>(f, "Image1")->isHidden());

  // Muting while the favorite plays sticks until the title changes.
  f.sSpeedButton4Click();
  f.StatusTick();
  f.StatusTick();
  EXPECT_TRUE(f.Session().Muted);
  FindControl<QCheckBox>(f, "sCheckBox4")->setChecked(false);
  Show(QStringLiteral(" Song A (live)"));
  EXPECT_TRUE(f.Session().Muted) << "the option is off";
}

TEST_F(VolumeAndTick, AFailedHistoryLineEndsTheTickAndIsNotRetried) {
  TForm1& f = StartPlaying();
  // A folder in the file's place: no save can replace it.
  ASSERT_TRUE(QDir(AppFolder()).mkdir(QStringLiteral("history.txt")));
  f.SetInfoText(QStringLiteral(" Song"));
  // The failed save throws out of the tick, and this wrapper turns the error into the dialog
  // checked below.
  RunShowingErrors([&] { f.StatusTick(); });
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_TRUE(dialogs.asked.back().text.startsWith(QStringLiteral("Cannot create file \"") + AppFile(QStringLiteral("history.txt")) +
                                                   QStringLiteral("\". ")))
      << dialogs.asked.back().text.toStdString();
  EXPECT_EQ(HistoryTitles(), QStringList{QStringLiteral(" Song")}) << "the line stays in the list";
  // The history line comes before the balloon, so the error skips the balloon.
  EXPECT_TRUE(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().empty());
  // The title was already marked as taken before the save failed, so this tick sees no change. It
  // runs without the wrapper, so a second attempt to save would fail the test.
  f.StatusTick();
  EXPECT_TRUE(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().empty());
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs its application object before any widget is made, and it must outlive all the tests.
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
