// The main window on the offscreen platform with a scripted engine: layout,
// start-up with and without stored options, Play and Stop with the worker in
// each of its states, engine failures at start-up, close versus Exit, the
// default error box, the tray and accessibility.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

#include "fake_engine.h"
#include "form1.h"
#include "fake_window_test.h"
#include "form_test_support.h"

namespace {

using fake::FakeEngine;
using namespace std::chrono_literals;
using formtest::PumpFor;
using formtest::PumpUntil;

// Both texts are converted from UTF-16 once, so the tests compare InfoText() with a ready QString.
const QString kBanner = QString::fromUtf16(kIdleBanner);
const QString kOpening = QString::fromUtf16(kOpeningMediaText);

class FormTest : public formtest::FakeWindowTest {
 protected:
  // Seeds options for a start-up test. Call it before Create(), which reads the stored values
  // while the window is being built; the Settings object here is gone again by the time the window
  // opens its own.
  void Store(const std::function<void(Settings&)>& write) {
    Settings store(kSettingsStore);
    write(store);
  }

  // An open that stays connecting until it is cancelled.
  static fake::OpenScript Hanging(uint32_t handle) {
    // Nothing but a cancel ends this open, so a test can look at the window while the worker is
    // busy, with no race against a finishing open.
    fake::OpenScript open;
    open.handle = handle;
    open.waitForCancel = true;
    return open;
  }

  // Takes the engine's mutex itself, because worker threads change the count, and returns a copy.
  // The tests take their own lock only after their last call to it.
  static int PendingOpens() {
    std::lock_guard lock(FakeEngine::Get().mutex);
    return FakeEngine::Get().pendingOpens;
  }
};

TEST_F(FormTest, LayoutPlacesEveryControlInItsParent) {
  TForm1& f = Create();
  // Each geometry is relative to the named parent, not to the window, so moving a panel does not
  // change the rows of its children.
  struct Place {
    const char* name;
    const char* parent;
    QRect geometry;
    bool hidden;
  } places[] = {
      {"sPanel1", "Form1", {0, 0, 313, 121}, false},        {"sPanel3", "sPanel1", {1, 1, 311, 53}, false},
      {"sPanel7", "sPanel3", {0, 0, 80, 53}, false},        {"PaintFrame", "sPanel7", {2, 2, 76, 49}, false},
      {"sPanel4", "sPanel3", {80, 0, 231, 53}, false},      {"sPanel8", "sPanel4", {2, 16, 227, 35}, true},
      {"InfoPanel2", "sPanel1", {1, 54, 311, 17}, false},   {"sLabel1", "InfoPanel2", {1, 1, 280, 15}, true},
      {"sPanel2", "InfoPanel2", {282, 1, 28, 15}, false},   {"Image1", "InfoPanel2", {286, 1, 16, 16}, true},
      {"sbitbtn1", "sPanel1", {6, 75, 43, 39}, false},      {"sbitbtn3", "sPanel1", {51, 75, 60, 39}, false},
      {"sSpeedButton3", "sPanel1", {129, 74, 32, 27}, false}, {"sSpeedButton6", "sPanel1", {162, 74, 32, 27}, false},
      {"sSpeedButton7", "sPanel1", {195, 74, 32, 27}, false}, {"sSpeedButton4", "sPanel1", {228, 74, 32, 27}, false},
      {"sSpeedButton2", "sPanel1", {129, 103, 132, 12}, false}, {"sTrackBar1", "sPanel1", {282, 71, 30, 49}, false},
      {"sPageControl1", "Form1", {0, 121, 313, 87}, false},
  };
  for (const Place& p : places) {
    auto* widget = f.findChild<QWidget*>(QLatin1String(p.name));
    // findChild gives null for an unknown name; the assertion ends the test with that name before
    // the pointer is used.
    ASSERT_NE(widget, nullptr) << p.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(p.parent)) << p.name;
    EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
    // isHidden() reports only a widget's own hidden state. The window has not been shown yet, so
    // isVisible() would be false for every row and could not tell the hidden ones apart.
    EXPECT_EQ(widget->isHidden(), p.hidden) << p.name;
  }
  // The info label starts at its place, as wide as its panel allows.
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->parentWidget(), FindControl<ClickableFrame>(f, "sPanel4"));
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->geometry().topLeft(), QPoint(2, 2));
  // The frame around the label is 231 wide: 2 on the left, 227 for the label and 2 on the right.
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->width(), 227);
  // Being anywhere below the tab page is enough here, so containers between the page and a control
  // are allowed.
  for (const char* name : {"TntListBox1", "sSpeedButton1", "sSpeedButton8", "sSpeedButton9"})
    EXPECT_TRUE(FindControl<QWidget>(f, "sTabSheet1")->isAncestorOf(f.findChild<QWidget*>(QLatin1String(name))))
        << name;
  for (const char* name : {"sCheckBox1", "sCheckBox2", "sCheckBox3", "sCheckBox4", "sComboBox1", "JvSpinEdit1"})
    EXPECT_TRUE(FindControl<QWidget>(f, "sTabSheet3")->isAncestorOf(f.findChild<QWidget*>(QLatin1String(name))))
        << name;
  EXPECT_EQ(FindControl<QTabWidget>(f, "sPageControl1")->tabText(0), QStringLiteral("Radio stations"));
  EXPECT_EQ(FindControl<QTabWidget>(f, "sPageControl1")->tabText(1), QStringLiteral("Options"));

  // Joining the entries, with a dash for a separator, lets one comparison check their number,
  // order, texts and grouping.
  QStringList trayItems;
  for (QAction* action : FindControl<QMenu>(f, "PopupMenu1")->actions())
    trayItems << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(trayItems.join(u'|'), QStringLiteral("Play|Stop|-|Mute|-|Add current song to favorites|-|About|Exit"));
  QStringList listItems;
  for (QAction* action : FindControl<QMenu>(f, "PopupMenu2")->actions())
    listItems << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(listItems.join(u'|'), QStringLiteral("Add|Edit|Set defaults|-|Delete"));

  // The active flags are those right after construction. UpdateTimer alone is running, because it
  // triggers the deferred part of start-up; the other three wait for something to start them.
  struct TimerCase {
    const char* name;
    int interval;
    bool active;
  } timers[] = {{"t", 100, false}, {"Timer2", 520, false}, {"UpdateTimer", 1000, true}, {"render_timer", 20, false}};
  for (const TimerCase& c : timers) {
    auto* timer = f.findChild<QTimer*>(QLatin1String(c.name));
    ASSERT_NE(timer, nullptr) << c.name;
    EXPECT_EQ(timer->interval(), c.interval) << c.name;
    EXPECT_EQ(timer->isActive(), c.active) << c.name;
  }
  // The height is the 121 of the top panel plus the 87 of the tab control below it.
  EXPECT_EQ(f.size(), QSize(313, 208));
  EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the border is fixed";
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(FormTest, FirstStartWithNoSettings) {
  TForm1& f = Create();
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Sorvela Radio Player"));
  EXPECT_EQ(f.Version(), "v3.15");
  EXPECT_EQ(FindControl<QTabWidget>(f, "sPageControl1")->currentIndex(), 0);
  EXPECT_EQ(f.InfoText(), kBanner);
  // The session keeps its own copy of the info text, which has to change together with the label.
  EXPECT_EQ(f.Session().CurrentTitle, kBanner);
  EXPECT_TRUE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sbitbtn1")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton3")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton4")->isEnabled());
  EXPECT_FALSE(FindControl<QTimer>(f, "t")->isActive());
  EXPECT_FALSE(f.Session().Playing());
  EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox1")->isChecked());
  // This is the one option box that is on by default, which is why start-up leaves a stored value
  // for it, checked at the end of this test.
  EXPECT_TRUE(FindControl<QCheckBox>(f, "sCheckBox2")->isChecked());
  EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox3")->isChecked());
  EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox4")->isChecked());
  EXPECT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), 8);
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), 8);
  EXPECT_EQ(FindControl<QSlider>(f, "sTrackBar1")->value(), 5);
  EXPECT_EQ(f.height(), 208);
  EXPECT_FALSE(f.IsCompact());
  EXPECT_TRUE(f.Session().UrlToPlay.empty());
  {
    // The block limits the lock to the engine checks. configs is a reference into the shared
    // engine state, so it may be used only while the lock is held.
    std::lock_guard lock(FakeEngine::Get().mutex);
    EXPECT_EQ(FakeEngine::Get().initCalls, 1);
    // Start-up's own options come first; the volume follows from the
    // restored track bar.
    const auto& configs = FakeEngine::Get().configs;
    // More entries may follow, such as the volume, so only a minimum is required; it also guards
    // the two index accesses below.
    ASSERT_GE(configs.size(), 2u);
    EXPECT_EQ(configs[0], std::make_pair(21u, 1u));
    EXPECT_EQ(configs[1], std::make_pair(15u, 0u));
  }
  EXPECT_TRUE(dialogs.asked.empty());
  // Restoring "Show notifications" to checked stored it.
  Settings store(kSettingsStore);
  // The last argument is returned when the key is missing, so "absent" tells a key that was never
  // written from a stored "0". Auto-play was restored without being written back.
  EXPECT_EQ(store.ReadString(kSettingsSection, "bub", "absent"), "1");
  EXPECT_EQ(store.ReadString(kSettingsSection, "auto", "absent"), "absent");
}

TEST_F(FormTest, StartUpRestoresStoredOptionsInOrder) {
  Store([](Settings& s) {
    s.WriteString(kSettingsSection, "urltoplay", "http://127.0.0.1:9/stored");
    s.WriteInteger(kSettingsSection, "volume", 4000);
    s.WriteBool(kSettingsSection, "auto", true);
    s.WriteBool(kSettingsSection, "bub", false);
    s.WriteBool(kSettingsSection, "vis", true);
    s.WriteInteger(kSettingsSection, "f-size", 11);
    s.WriteBool(kSettingsSection, "minimize", true);
    s.WriteBool(kSettingsSection, "unmute", true);
  });
  // The script has to be queued before Create(), because auto-play starts the worker during
  // construction. An open that hangs keeps the playing state steady for the checks that follow.
  FakeEngine::Get().opens.push_back(Hanging(31));
  TForm1& f = Create();

  EXPECT_EQ(f.Session().UrlToPlay, "http://127.0.0.1:9/stored");
  EXPECT_EQ(FindControl<QSlider>(f, "sTrackBar1")->value(), 4000);
  EXPECT_TRUE(FindControl<QCheckBox>(f, "sCheckBox1")->isChecked());
  // Auto-play pressed Play: the worker runs and the buttons are swapped,
  // but the idle banner replaced Play's text.
  EXPECT_TRUE(f.Session().Playing());
  // A value of 0 means that the window has no worker, so anything else shows that Play really
  // started one.
  EXPECT_NE(f.OpenerThread(), 0u);
  EXPECT_FALSE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());
  EXPECT_TRUE(FindControl<QToolButton>(f, "sbitbtn1")->isEnabled());
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox2")->isChecked());
  EXPECT_TRUE(f.IsCompact());
  // Compact mode takes away the 87 high tab control, which leaves 208 - 87 = 121, the height of
  // the top panel.
  EXPECT_EQ(f.height(), 208 - 87);
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), 11);
  EXPECT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), 11);
  EXPECT_TRUE(FindControl<QCheckBox>(f, "sCheckBox3")->isChecked());
  EXPECT_TRUE(FindControl<QCheckBox>(f, "sCheckBox4")->isChecked());

  // The worker's first report waits for the message loop, then replaces
  // the banner.
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral("\rconnecting..."); })) << f.InfoText().toStdString();
  // The worker opens the URL after its "connecting" report, so the open may
  // still be on its way.
  const auto opened = [] {
    // The list is copied under the lock and returned by value, so the comparison below runs
    // unlocked while the worker may still add to it.
    std::lock_guard lock(FakeEngine::Get().mutex);
    return FakeEngine::Get().openedUrls;
  };
  EXPECT_TRUE(PumpUntil([&] { return !opened().empty(); }));
  EXPECT_EQ(opened(), std::vector<std::string>{"http://127.0.0.1:9/stored"});

  // The deferred start-up hides the window ("Start minimized"; without a
  // tray on this platform: minimized) and runs once.
  f.show();
  // Called directly instead of waiting out the timer's interval of 1000 ms. The handler stops its
  // own timer, which is what makes it run once.
  f.UpdateTimerTimer();
  EXPECT_FALSE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
  // Either state counts, since the result depends on whether the platform offers a tray to hide
  // in.
  EXPECT_TRUE(f.isMinimized() || f.isHidden());
}

TEST_F(FormTest, PlayWithoutAStationOnlyShowsTheInfoBalloon) {
  Store([](Settings& s) { s.WriteBool(kSettingsSection, "auto", true); });
  // Auto-play presses Play during construction and finds no station, which accounts for the first
  // of the two balloons expected below.
  TForm1& f = Create();  // auto-play with nothing stored
  // Leftovers of an earlier station. Play has to clear them even when it then gives up for lack of
  // a URL.
  f.Session().IcyName = "old";
  f.Session().BitrateText = "bitrate: 1";
  f.sbitbtn3Click();
  // One balloon comes from auto-play and one from the click above; both must carry the same text.
  ASSERT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().size(), 2u);
  for (const TrayIcon::Balloon& balloon : FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons()) {
    EXPECT_EQ(balloon.title, QStringLiteral("Info"));
    EXPECT_EQ(balloon.text, QStringLiteral("Select radio station first please."));
  }
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_FALSE(f.Session().Playing());
  EXPECT_FALSE(FindControl<QTimer>(f, "t")->isActive());
  EXPECT_TRUE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sbitbtn1")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton4")->isEnabled());
  EXPECT_TRUE(f.Session().IcyName.empty());
  EXPECT_TRUE(f.Session().BitrateText.empty());
  // Play returned before creating a worker, so the engine's list of opened URLs, checked next,
  // cannot still be filled later.
  EXPECT_EQ(f.OpenerThread(), 0u);
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_TRUE(FakeEngine::Get().openedUrls.empty());
}

TEST_F(FormTest, ReportsSetTheInfoTextAndTheStationTexts) {
  TForm1& f = Create();
  // The cases run in order on one window, so their order matters. Station name, bitrate and an
  // unknown code leave the info text alone, and their rows therefore expect the text of the row
  // before. A percentage is shown as it comes, even -7. Progress texts start with a carriage
  // return and song titles with a space, so an empty title gives a single space. The byte E9 alone
  // is not valid UTF-8 and is read as Windows-1252, giving the same letter as the pair C3 A9.
  struct Case {
    PlayerReport report;
    QString info;  // expected info text afterwards
  } cases[] = {
      {{0, kInfoConnecting, 0, ""}, QStringLiteral("\rconnecting...")},
      {{0, kInfoBuffering, 42, ""}, QStringLiteral("\rbuffering... 42%")},
      {{0, kInfoBuffering, -7, ""}, QStringLiteral("\rbuffering... -7%")},
      {{0, kInfoStationName, 0, " Jazz FM"}, QStringLiteral("\rbuffering... -7%")},
      {{0, kInfoBitrate, 0, "bitrate: 128"}, QStringLiteral("\rbuffering... -7%")},
      {{0, kInfoSongTitle, 0, "Caf\xC3\xA9 \xE2\x82\xAC"}, QString::fromUtf16(u" Caf\u00e9 \u20ac")},
      {{0, kInfoSongTitle, 0, "Caf\xE9"}, QString::fromUtf16(u" Caf\u00e9")},  // not UTF-8: Windows-1252
      {{0, kInfoSongTitle, 0, ""}, QStringLiteral(" ")},
      {{0, 5, 0, "ignored"}, QStringLiteral(" ")},
  };
  for (const Case& c : cases) {
    // Reports are handed over directly, without a worker or the message loop, so each result can
    // be checked at once.
    f.HandlePlayerInfo(c.report);
    EXPECT_EQ(f.InfoText(), c.info) << c.report.code;
    EXPECT_EQ(f.Session().CurrentTitle, f.InfoText()) << c.report.code;
  }
  // The name is kept just as reported, including its leading space.
  EXPECT_EQ(f.Session().IcyName, " Jazz FM");
  EXPECT_EQ(f.Session().BitrateText, "bitrate: 128");
}

TEST_F(FormTest, FailedOpenPressesStop) {
  fake::OpenScript open;
  // A handle of 0 is how the engine reports a failed open; the error code gives the reason.
  open.handle = 0;
  open.error = ENGINE_ERROR_CONNECT;
  FakeEngine::Get().opens.push_back(open);
  TForm1& f = Create();
  f.Session().UrlToPlay = "http://127.0.0.1:9/";
  f.sbitbtn3Click();
  // Play sets this text itself. The worker's reports arrive through the message loop, which has
  // not run since the click, so they cannot have replaced it yet.
  EXPECT_EQ(f.InfoText(), kOpening);
  // Waits for both conditions, since the window must have let go of the worker and also have gone
  // through Stop before the buttons and the banner are checked.
  ASSERT_TRUE(PumpUntil([&] { return f.OpenerThread() == 0 && !f.Session().Playing(); }));
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_TRUE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sbitbtn1")->isEnabled());
  EXPECT_FALSE(FindControl<QTimer>(f, "t")->isActive());
  EXPECT_EQ(f.StreamHandle(), 0u);
}

TEST_F(FormTest, StopWhileConnectingCancelsAndPlayStartsAFreshWorkerAtOnce) {
  // Scripts are used in the order they are queued: the first Play gets the hanging open, the
  // second Play gets handle 42.
  FakeEngine::Get().opens.push_back(Hanging(41));
  fake::OpenScript second;
  second.handle = 42;
  second.hasMeta = true;
  second.meta = "StreamTitle='Second station';";
  FakeEngine::Get().opens.push_back(second);
  TForm1& f = Create();
  f.Session().UrlToPlay = "http://first/";
  f.sbitbtn3Click();
  // Stop must come while the worker is inside the open call. Without this wait it could come
  // before the open and test a different path.
  ASSERT_TRUE(PumpUntil([&] { return PendingOpens() == 1; }));
  ASSERT_EQ(f.InfoText(), QStringLiteral("\rconnecting..."));

  f.sBitBtn1Click();
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_FALSE(f.Session().Playing());
  // Stop lets go of the worker at once rather than waiting for it to end. That is what allows the
  // next Play to start without delay.
  EXPECT_EQ(f.OpenerThread(), 0u);

  // Choosing another station: Play right away, no beep, the new station plays.
  f.Session().UrlToPlay = "http://second/";
  f.sbitbtn3Click();
  // A beep is the answer to Play while a worker is still attached, so none may be heard here.
  EXPECT_EQ(f.Beeps(), 0);
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" Second station"); })) << f.InfoText().toStdString();
  // The title can arrive before the worker has finished, so its end is awaited separately before
  // the stream handle is read.
  ASSERT_TRUE(PumpUntil([&] { return f.OpenerThread() == 0; }));
  EXPECT_EQ(f.StreamHandle(), 42u);
  // Gives a late report from the cancelled worker time to arrive; it must not overwrite the new
  // station's title.
  PumpFor(50ms);
  EXPECT_EQ(f.InfoText(), QStringLiteral(" Second station"));
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().plays, std::vector<uint32_t>{42});
  // The cancelled open has returned as well, so no worker is left hanging in the engine.
  EXPECT_EQ(FakeEngine::Get().pendingOpens, 0);
}

TEST_F(FormTest, StopWhileBufferingFreesTheStreamAndNoReportFollows) {
  fake::OpenScript open;
  open.handle = 51;
  // 100 out of 1000 is the 10 % awaited below.
  open.polls = {{1000, 100, 0}};  // never gets past 10 %
  FakeEngine::Get().opens.push_back(open);
  TForm1& f = Create();
  f.Session().UrlToPlay = "http://slow/";
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral("\rbuffering... 10%"); }));
  f.sBitBtn1Click();
  // A wait of zero only asks whether any worker is left. Asking repeatedly inside PumpUntil keeps
  // the message loop running while the worker winds down.
  ASSERT_TRUE(PumpUntil([] { return StreamOpener::WaitForWorkers(std::chrono::milliseconds(0)); }));
  // With the worker gone, anything it had already posted is delivered now, so the banner check
  // would catch a stray report.
  PumpFor(50ms);
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_FALSE(f.Session().Playing());
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().freedHandles.back(), 51u);
  // Stop came during buffering, so the stream was freed without ever having been played.
  EXPECT_TRUE(FakeEngine::Get().plays.empty());
}

TEST_F(FormTest, SecondPlayWhileAWorkerRunsBeepsAndStartsNone) {
  FakeEngine::Get().opens.push_back(Hanging(61));
  TForm1& f = Create();
  f.Session().UrlToPlay = "http://a/";
  f.sbitbtn3Click();
  // Makes sure the first worker is inside its open before Play is pressed again.
  ASSERT_TRUE(PumpUntil([&] { return PendingOpens() == 1; }));
  f.Play1Click();  // tray "Play"
  EXPECT_EQ(f.Beeps(), 1);
  // The refused Play still resets the info text and keeps the buttons in their playing state; only
  // the start of another worker is left out.
  EXPECT_EQ(f.InfoText(), kOpening);
  EXPECT_TRUE(f.Session().Playing());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());
  EXPECT_TRUE(FindControl<QToolButton>(f, "sbitbtn1")->isEnabled());
  // Gives a wrongly started second worker time to reach the engine before the opened URLs are
  // counted.
  PumpFor(20ms);
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().openedUrls.size(), 1u);
}

TEST_F(FormTest, EngineFailuresStopStartUpEarlyAndLeaveAUsableWindow) {
  // Each round needs a fresh engine, settings and dialogs, so the loop calls SetUp and TearDown
  // itself. The framework also calls them around the whole test, so both must cope with being
  // called twice in a row.
  for (bool wrongVersion : {true, false}) {
    SetUp();
    // These values would leave traces if start-up went on after the failure: a URL in the session,
    // a checked auto-play box and a slider at 3000.
    Store([](Settings& s) {
      s.WriteString(kSettingsSection, "urltoplay", "http://stored/");
      s.WriteBool(kSettingsSection, "auto", true);
      s.WriteInteger(kSettingsSection, "volume", 3000);
    });
    if (wrongVersion)
      FakeEngine::Get().version = 0x02030001;
    else
      FakeEngine::Get().initResult = 0;
    TForm1& f = Create();
    if (wrongVersion) {
      // Only the wrong version is reported to the user; a failed initialisation ends start-up
      // silently. The size is asserted before the first entry is read.
      ASSERT_EQ(dialogs.asked.size(), 1u);
      EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("An incorrect version of BASS.DLL was loaded"));
      EXPECT_TRUE(dialogs.asked[0].caption.isEmpty());
      EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Error);
    } else {
      EXPECT_TRUE(dialogs.asked.empty());
    }
    // A completed start-up changes the title to one without the 3, so this title shows that it
    // stopped before that step.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Sorvela Radio Player 3")) << wrongVersion;
    EXPECT_TRUE(f.InfoText().isEmpty());
    EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox1")->isChecked());
    // With no stored value a completed start-up checks this box, so finding it clear shows that
    // the options were not restored.
    EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox2")->isChecked());
    EXPECT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), 8);
    EXPECT_EQ(FindControl<QComboBox>(f, "sComboBox1")->count(), 0);
    // A completed start-up without a stored volume would give 5 and the stored one 3000; 0 means
    // that the slider was left alone.
    EXPECT_EQ(FindControl<QSlider>(f, "sTrackBar1")->value(), 0);
    EXPECT_EQ(FindControl<StationBox>(f, "TntListBox1")->count(), 0);
    EXPECT_TRUE(f.Session().UrlToPlay.empty());
    EXPECT_TRUE(f.Session().StationName.empty());
    EXPECT_NE(f.Store(), nullptr);
    EXPECT_FALSE(QFile::exists(ApplicationFile(QStringLiteral("radio.cfg"))));
    // Still usable: the deferred start-up runs, Play reports no station.
    f.UpdateTimerTimer();
    EXPECT_FALSE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
    // The stored URL was never loaded, so Play takes the branch for a missing station and shows
    // the balloon.
    f.sbitbtn3Click();
    EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().title, QStringLiteral("Info"));
    EXPECT_FALSE(f.Session().Playing());
    TearDown();
  }
}

TEST_F(FormTest, CloseFreesTheSettingsExitDoesNotAndBothReleaseTheEngine) {
  for (bool viaExit : {false, true}) {
    SetUp();
    TForm1& f = Create();
    f.show();
    // Queued before the loop starts, so the window is closed from inside the running loop, as a
    // user would do it.
    QTimer::singleShot(0, &f, [&f, viaExit] {
      if (viaExit)
        f.Exit1Click();
      else
        f.close();
    });
    // Fails the test, not hangs it, should the loop not end.
    EXPECT_EQ(testsupport::RunAppLoopUntil([] { return false; }, 10s), 0) << viaExit;
    // Closing drops the settings object and Exit keeps it, so the pointer is null exactly when
    // viaExit is false.
    EXPECT_EQ(f.Store() == nullptr, !viaExit) << viaExit;
    {
      // The engine is still held after the loop has ended. The inner block gives up the lock
      // before the window is destroyed, because that calls into the engine.
      std::lock_guard lock(FakeEngine::Get().mutex);
      EXPECT_EQ(FakeEngine::Get().freeCalls, 0);
    }
    // Destroying the window is what releases the engine. The reference f is dangling from here on.
    form.reset();
    std::lock_guard lock(FakeEngine::Get().mutex);
    EXPECT_EQ(FakeEngine::Get().freeCalls, 1) << viaExit;
  }
}

TEST_F(FormTest, ClosingWhileAWorkerConnectsEndsItWithoutAReport) {
  FakeEngine::Get().opens.push_back(Hanging(71));
  TForm1& f = Create();
  f.Session().UrlToPlay = "http://never/";
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return PendingOpens() == 1; }));
  // Destroys the window with the open still pending; f must not be used afterwards. The worker has
  // to end by itself, with no window left to report to.
  form.reset();
  // Returns true once no worker is left. The limit of 10 seconds turns a worker that never ends
  // into a failure instead of a hang.
  EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().freeCalls, 1);
  EXPECT_TRUE(FakeEngine::Get().plays.empty());
}

TEST_F(FormTest, UncaughtErrorGoesToTheDefaultErrorBoxAndTheProgramGoesOn) {
  TForm1& f = Create();
  bool later = false;
  // Thrown from a timer callback, so the exception leaves a handler that the event loop called and
  // not the test body.
  QTimer::singleShot(0, &f, [] { throw std::runtime_error("Cannot open file \"x\". Permission denied"); });
  // Fires after the throwing timer and so proves that the loop went on after the error.
  QTimer::singleShot(5, &f, [&later] { later = true; });
  ASSERT_TRUE(PumpUntil([&] { return later; }));
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("Sorvela Radio Player 3"));
  EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Cannot open file \"x\". Permission denied"));
  EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Error);
}

TEST_F(FormTest, AClickOnTheInfoTextCountsOnceAndForTheLabel) {
  TForm1& f = Create();
  f.show();
  f.Session().IcyName = "Jazz FM";
  f.Session().BitrateText = "bitrate: 128";
  int labelClicks = 0;
  int panelClicks = 0;
  // The label lies inside sPanel4, and Qt passes a mouse event that a widget ignores on to its
  // parent. Counting both signals shows whether one click is taken twice.
  QObject::connect(FindControl<InfoLabel>(f, "InfoPanel"), &ClickableLabel::clicked, [&] { ++labelClicks; });
  QObject::connect(FindControl<ClickableFrame>(f, "sPanel4"), &ClickableFrame::clicked, [&] { ++panelClicks; });
  // Sends a press and a release straight to the given widget, without looking up what lies under
  // the point. The release carries no pressed buttons, because that field describes the state
  // after the event.
  auto click = [](QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
  };
  click(FindControl<InfoLabel>(f, "InfoPanel"), {5, 5});
  EXPECT_EQ(labelClicks, 1);
  EXPECT_EQ(panelClicks, 0);
  // The point is inside the 231 by 53 frame. The label's count must stay at 1 and only the frame's
  // may rise.
  click(FindControl<ClickableFrame>(f, "sPanel4"), {200, 45});  // below the label
  EXPECT_EQ(labelClicks, 1);
  EXPECT_EQ(panelClicks, 1);
}

TEST_F(FormTest, TrayLeftClickHidesAndRestores) {
  TForm1& f = Create();
  f.show();
  ASSERT_TRUE(f.isVisible());
  f.JvTrayIcon1Click();
  // Without a tray the window is minimized instead of hidden, so both count as being away.
  const bool away = f.isHidden() || f.isMinimized();
  EXPECT_TRUE(away);
  f.JvTrayIcon1Click();
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.isMinimized());
  // The same round trip through the direct calls, which do not toggle as the tray click does.
  f.HideToTray();
  f.BringToFront();
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.isMinimized());
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Hint(), QStringLiteral("Sorvela Radio Player"));
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->ImageIndex(), 0);
}

TEST_F(FormTest, IconButtonsAndTheInfoTextAreAccessible) {
  TForm1& f = Create();
  int iconButtons = 0;
  for (QToolButton* button : f.findChildren<QToolButton*>()) {
    // Skips buttons that show a text, which can serve as their name, and those without an icon.
    if (!button->text().isEmpty() || button->icon().isNull()) continue;
    ++iconButtons;
    EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    // A button that shows only an icon has no text to read out, so its tool tip has to serve as
    // the accessible name.
    EXPECT_EQ(accessible->text(QAccessible::Name), button->toolTip()) << button->objectName().toStdString();
  }
  // Keeps the test from passing with nothing checked, should the filter above skip too many
  // buttons.
  EXPECT_GE(iconButtons, 9);
  f.SetInfoText(QStringLiteral(" Artist - Song"));
  QAccessibleInterface* info = QAccessible::queryAccessibleInterface(FindControl<InfoLabel>(f, "InfoPanel"));
  ASSERT_NE(info, nullptr);
  // Only containment is required, so the accessible name may hold more than the song title.
  EXPECT_TRUE(info->text(QAccessible::Name).contains(QStringLiteral("Artist - Song"))) << info->text(QAccessible::Name).toStdString();
  EXPECT_FALSE(info->text(QAccessible::Name).contains(u'\r'));
}

}  // namespace
