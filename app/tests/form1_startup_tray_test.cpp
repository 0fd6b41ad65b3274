// The main window where start-up, Play and the tray meet what goes wrong: a
// tray that appears after the window, stored values the controls cannot
// hold, a deferred start-up step that fails, a thread the system refuses,
// settings of the wrong kind, a store that cannot be read or written, a
// close before the deferred start-up; and what the window shows and tells
// a screen reader.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>
#include <system_error>

#include "application.h"
#include "fake_engine.h"
#include "form4.h"
#include "http_get.h"
#include "station_volume_fixture.h"
#include "tray_icon.h"
#include "update_settings.h"

namespace {

using fake::FakeEngine;
using namespace std::chrono_literals;

const QString kBanner = QString::fromUtf16(kIdleBanner);

class WindowTest : public FormSandbox {
 protected:
  void SetUp() override {
    FormSandbox::SetUp();
    FakeEngine::Get().Reset();
  }
  void TearDown() override {
    FormSandbox::TearDown();
    TrayIcon::SetTrayAvailableProbe({});
    StreamOpener::SetThreadStarter(nullptr);
  }
  QSystemTrayIcon* DesktopIcon() const {
    return FindControl<TrayIcon>(*form, "JvTrayIcon1")->findChild<QSystemTrayIcon*>();
  }

  static QString SettingsFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvela Radio Player 3/settings.reg");
  }
  static void AppendSettingsLine(const char* line) {
    QFile reg(SettingsFile());
    ASSERT_TRUE(reg.open(QIODevice::Append));
    reg.write(line);
    reg.write("\n");
  }
  // A folder where the file should be: it exists but cannot be read.
  static void MakeSettingsUnreadable() {
    QFile::remove(SettingsFile());
    ASSERT_TRUE(QDir().mkpath(SettingsFile()));
  }
  // The default error boxes asked so far.
  std::vector<QString> ErrorBoxes() const {
    std::vector<QString> texts;
    for (const auto& q : dialogs.asked)
      if (q.kind == ScriptedDialogs::Kind::Message && q.icon == Dialogs::Icon::Error &&
          q.caption == QString::fromUtf8(kApplicationTitle))
        texts.push_back(q.text);
    return texts;
  }

  EngineApi engine_ = FakeEngine::Api();
};

TEST_F(WindowTest, TrayIconIsThereFromCreationAndTheWindowHidesOnlyIntoAnIconThatShows) {
  bool trayThere = false;  // the desktop's panel is not up yet
  TrayIcon::SetTrayAvailableProbe([&] { return trayThere; });
  TForm1& f = Start(engine_);
  f.show();
  ASSERT_NE(DesktopIcon(), nullptr);
  EXPECT_TRUE(DesktopIcon()->isVisible()) << "no icon for a tray that comes up later";

  // No tray: going to the tray minimizes instead, so the window stays reachable.
  f.HideToTray();
  EXPECT_FALSE(f.isHidden());
  EXPECT_TRUE(f.isMinimized());
  f.RestoreFromTray();

  // The panel came up: now the window hides into the icon, and comes back.
  trayThere = true;
  f.HideToTray();
  EXPECT_TRUE(f.isHidden());
  EXPECT_TRUE(DesktopIcon()->isVisible());
  f.JvTrayIcon1Click();
  EXPECT_TRUE(f.isVisible());

  // The panel went away again: minimize, never hide.
  trayThere = false;
  f.HideToTray();
  EXPECT_FALSE(f.isHidden());
}

TEST_F(WindowTest, StoredFontSizeOutsideTheSpinRangeIsAppliedAndKept) {
  const struct {
    int stored;
    int spin;
  } cases[] = {{20, 12}, {3, 7}, {11, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Store().WriteInteger(kSettingsSection, "f-size", c.stored);
    TForm1& f = Start(engine_);
    EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), c.stored);
    EXPECT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), c.spin);
    EXPECT_EQ(Store().ReadInteger(kSettingsSection, "f-size", 0), c.stored);
    // A change by the user is applied and stored as before.
    FindControl<QSpinBox>(f, "JvSpinEdit1")->setValue(9);
    EXPECT_EQ(Store().ReadInteger(kSettingsSection, "f-size", 0), 9);
    EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), 9);
    form.reset();
  }
}

// Start minimized asks the tray; a tray that cannot be asked makes that
// step fail. The deferred start-up must show that once, not every second.
TEST_F(WindowTest, DeferredStartUpRunsOnceWhenAStepFails) {
  Store().WriteBool(kSettingsSection, "minimize", true);
  TForm1& f = Start(engine_);
  int asked = 0;
  TrayIcon::SetTrayAvailableProbe([&]() -> bool {
    ++asked;
    throw std::runtime_error("The tray cannot be reached");
  });
  ASSERT_TRUE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
  testsupport::PumpFor(2500ms);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("The tray cannot be reached"));
  EXPECT_FALSE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
}

TEST_F(WindowTest, PlayWhoseThreadIsRefusedLeavesNothingOfPlayBehind) {
  TForm1& f = Start(engine_);
  f.Session().UrlToPlay = "http://127.0.0.1:9/a";
  StreamOpener::SetThreadStarter([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  RunShowingErrors([&] { f.sbitbtn3Click(); });
  ASSERT_EQ(dialogs.asked.size(), 1u) << "the refusal is shown in the error box";
  EXPECT_FALSE(f.Session().Playing());
  EXPECT_FALSE(FindControl<QTimer>(f, "t")->isActive());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton3")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton4")->isEnabled());
  EXPECT_TRUE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());
  EXPECT_FALSE(FindControl<QToolButton>(f, "sbitbtn1")->isEnabled());
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_EQ(f.OpenerThread(), 0u);

  // With threads back, Play plays.
  StreamOpener::SetThreadStarter(nullptr);
  fake::OpenScript open;
  open.handle = 7;
  FakeEngine::Get().opens.push_back(open);
  f.sbitbtn3Click();
  EXPECT_TRUE(f.Session().Playing());
  ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 7u; }));
}

// The tray's Play while a station plays (the window's Play is disabled then):
// the new worker frees the playing stream before it opens the next one.
TEST_F(WindowTest, TrayPlayWhilePlayingFreesThePlayingStream) {
  fake::OpenScript first;
  first.handle = 81;
  fake::OpenScript second;
  second.handle = 82;
  FakeEngine::Get().opens = {first, second};
  TForm1& f = Start(engine_);
  f.Session().UrlToPlay = "http://127.0.0.1:9/one";
  f.sbitbtn3Click();
  ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 81u; }));
  ASSERT_FALSE(FindControl<QToolButton>(f, "sbitbtn3")->isEnabled());

  f.Session().UrlToPlay = "http://127.0.0.1:9/two";
  f.Play1Click();
  ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 82u; }));
  EXPECT_EQ(f.Beeps(), 0);
  EXPECT_EQ(f.Engine().ChannelIsActive(81), static_cast<uint32_t>(ENGINE_ACTIVE_STOPPED));
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().freedHandles, (std::vector<uint32_t>{0, 81}));
  EXPECT_EQ(FakeEngine::Get().plays, (std::vector<uint32_t>{81, 82}));
}

TEST_F(WindowTest, SettingOfTheWrongKindStopsStartUpWithAnErrorAndLeavesAUsableWindow) {
  WriteAppFile(QStringLiteral("radio.cfg"), "One|http://127.0.0.1:9/one\r\n");
  Store().WriteString(kSettingsSection, "urltoplay", "http://127.0.0.1:9/one");
  Store().WriteBool(kSettingsSection, "auto", true);
  // Raw bytes where an integer is expected.
  const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvela Radio Player 3/settings.reg");
  {
    QFile reg(file);
    ASSERT_TRUE(reg.open(QIODevice::Append));
    reg.write("\"volume\"=hex:6c,6f,75,64\n");
  }
  form = std::make_unique<TForm1>(engine_);
  RunShowingErrors([&] { form->FormCreate(); });
  TForm1& f = *form;

  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].caption, QString::fromUtf8(kApplicationTitle));
  EXPECT_TRUE(dialogs.asked[0].text.contains(QStringLiteral("volume"))) << dialogs.asked[0].text.toStdString();
  // What comes after the volume in the start-up did not run.
  EXPECT_FALSE(FindControl<QCheckBox>(f, "sCheckBox1")->isChecked());
  EXPECT_FALSE(f.Session().Playing());
  EXPECT_EQ(FindControl<StationBox>(f, "TntListBox1")->count(), 0);
  EXPECT_EQ(Store().ReadString(kSettingsSection, "urltoplay", ""), "http://127.0.0.1:9/one");

  // Usable: the deferred start-up runs, Play plays the stored station.
  f.UpdateTimerTimer();
  EXPECT_FALSE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
  fake::OpenScript open;
  open.handle = 9;
  FakeEngine::Get().opens.push_back(open);
  f.sbitbtn3Click();
  ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 9u; }));
  EXPECT_EQ(dialogs.asked.size(), 1u);
}

// Every value read after the start-up, with a value of the wrong kind and
// with a store that cannot be read: one error box naming what failed, and
// the window goes on working.
TEST_F(WindowTest, EverySettingReadAfterStartUpEndsInTheErrorBoxAndAUsableWindow) {
  struct Read {
    const char* what;
    const char* wrongKind;  // the line that gives the value a wrong kind; null: a write replaces it first
    bool deferred;          // read by the deferred start-up
    std::function<void(TForm1&, TForm4&)> action;
  };
  const auto openAbout = [](TForm1& f, TForm4& about) {
    // Should it open after all, it is closed again at once.
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, &about, [&about] {
      if (about.isVisible()) about.reject();
    });
    closer.start();
    FindControl<QAction>(f, "About1")->trigger();
  };
  std::vector<QUrl> opened;
  const Read reads[] = {
      {"skin", "\"skin\"=dword:00000001", true, [](TForm1&, TForm4&) {}},
      {"updateserver", "\"updateserver\"=dword:00000001", true, [](TForm1&, TForm4&) {}},
      {"updateserver", "\"updateserver\"=dword:00000001", false,
       [this](TForm1& f, TForm4&) {
         dialogs.AnswerYesNo(true);  // "Update now ?"
         f.VersionCheck()->OnDoneString(f.VersionCheck(), "v9.99");
       }},
      {"updatekey", "\"updatekey\"=dword:00000001", false, [](TForm1&, TForm4& about) { about.sButton1->click(); }},
      {"website", "\"website\"=dword:00000001", false, openAbout},
      {"contactmail", "\"contactmail\"=dword:00000001", false, openAbout},
      {"website", "\"website\"=dword:00000001", false, [](TForm1&, TForm4& about) { emit about.Label3->clicked(); }},
      {"contactmail", "\"contactmail\"=dword:00000001", false,
       [](TForm1&, TForm4& about) { emit about.Label1->clicked(); }},
      {"tab", "\"tab\"=hex:01", false,
       [](TForm1& f, TForm4&) { FindControl<QToolButton>(f, "sSpeedButton6")->click(); }},
      {"searchurl", "\"searchurl\"=dword:00000001", false,
       [](TForm1& f, TForm4&) { FindControl<QToolButton>(f, "sSpeedButton7")->click(); }},
      {"f-size", nullptr, false, [](TForm1& f, TForm4&) { FindControl<QSpinBox>(f, "JvSpinEdit1")->stepUp(); }},
      {"reconnect", "\"reconnect\"=hex:01", false,
       [this](TForm1& f, TForm4&) {
         fake::OpenScript open;
         open.handle = 7;
         FakeEngine::Get().opens.push_back(open);
         f.Session().UrlToPlay = "http://127.0.0.1:9/drops";
         FindControl<QToolButton>(f, "sbitbtn3")->click();
         ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 7u; }));
         {
           std::lock_guard lock(FakeEngine::Get().mutex);
           FakeEngine::Get().Find(7)->live = false;  // the station closed the stream
         }
         // Decided once for the ended stream, not at every tick.
         WaitUntil([&] { return !ErrorBoxes().empty(); }, 3s);
         testsupport::PumpFor(500ms);
         EXPECT_FALSE(FindControl<QTimer>(f, "ReconnectTimer")->isActive());
       }},
  };
  for (const Read& r : reads) {
    for (bool unreadable : {false, true}) {
      if (!unreadable && r.wrongKind == nullptr) continue;
      SCOPED_TRACE(std::string(r.what) + (unreadable ? ", store unreadable" : ", wrong kind"));
      QDir(SettingsFile()).removeRecursively();
      QFile::remove(SettingsFile());
      dialogs.asked.clear();
      // A host for the download, so the key is read after it.
      Store().WriteString(kSettingsSection, update::kServerKey, "127.0.0.1:9");
      TForm1& f = Start(engine_);
      TForm4 about(f);
      f.SetAboutDialog(&about);
      f.SetOpenUrlHook([&](const QUrl& url) { opened.push_back(url); });
      f.show();
      if (!r.deferred) FindControl<QTimer>(f, "UpdateTimer")->stop();
      ASSERT_TRUE(dialogs.asked.empty());
      if (unreadable) {
        MakeSettingsUnreadable();
      } else {
        AppendSettingsLine(r.wrongKind);
      }

      r.action(f, about);
      if (r.deferred) {
        ASSERT_TRUE(WaitUntil([&] { return !FindControl<QTimer>(f, "UpdateTimer")->isActive(); }, 5s));
      }

      const std::vector<QString> boxes = ErrorBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      const QString named = unreadable ? QStringLiteral("Not a regular file")
                                       : QStringLiteral("\"%1\"").arg(QLatin1String(r.what));
      EXPECT_TRUE(boxes[0].contains(named)) << boxes[0].toStdString();
      EXPECT_TRUE(opened.empty()) << "nothing is opened with a value that was not read";
      EXPECT_FALSE(about.isVisible());
      // Usable: the window is there and plays and stops.
      EXPECT_TRUE(f.isVisible());
      FindControl<QToolButton>(f, "sbitbtn1")->click();
      fake::OpenScript open;
      open.handle = 3;
      FakeEngine::Get().opens.push_back(open);
      f.Session().UrlToPlay = "http://127.0.0.1:9/after";
      FindControl<QToolButton>(f, "sbitbtn3")->click();
      EXPECT_TRUE(f.Session().Playing());
      EXPECT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 3u; }));
      FindControl<QToolButton>(f, "sbitbtn1")->click();
      EXPECT_FALSE(f.Session().Playing());
      EXPECT_EQ(f.InfoText(), kBanner);
      EXPECT_EQ(ErrorBoxes().size(), 1u);
      opened.clear();
      f.FavoritesWindow().hide();
    }
  }
}

// At start-up with a store that cannot be read: the boxes, never an abort,
// and every window is made.
TEST_F(WindowTest, AnUnreadableStoreAtStartUpShowsItsErrorsAndTheWindowsOpen) {
  MakeSettingsUnreadable();
  form = std::make_unique<TForm1>(engine_);
  RunShowingErrors([&] { form->FormCreate(); });
  RunShowingErrors([&] { form->FavoritesWindow().FormCreate(); });
  TForm4 about(*form);
  form->SetAboutDialog(&about);
  form->show();
  ASSERT_TRUE(WaitUntil([&] { return !FindControl<QTimer>(*form, "UpdateTimer")->isActive(); }, 5s));
  // The first read of FormCreate and the skin of the deferred start-up.
  const std::vector<QString> boxes = ErrorBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("\"urltoplay\""))) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[1].contains(QStringLiteral("\"skin\""))) << boxes[1].toStdString();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Sorvela Radio Player"));
}

// A store that takes no writes (a folder where its temporary file goes):
// each control pressed shows the error once, and the exception stops in
// the handler's adaptor, so every other receiver of the signal still runs.
TEST_F(WindowTest, PressingControlsWithAStoreThatCannotBeWrittenShowsEachErrorOnce) {
  WriteAppFile(QStringLiteral("radio.cfg"), "One|http://127.0.0.1:9/one\r\n");
  TForm1& f = Start(engine_);
  FindControl<QTimer>(f, "UpdateTimer")->stop();
  f.show();
  f.FavoritesWindow().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  ASSERT_TRUE(dialogs.asked.empty());
  ASSERT_TRUE(QDir().mkpath(SettingsFile() + QStringLiteral(".tmp")));

  const auto center = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
  QTabBar* historyTabs = f.FavoritesWindow().sPageControl2->tabBar();
  struct Press {
    const char* key;
    QSignalSpy spy;
    std::function<void()> press;
  };
  Press presses[] = {
      {"auto", QSignalSpy(FindControl<QCheckBox>(f, "sCheckBox1"), &QCheckBox::toggled),
       [&] { center(FindControl<QCheckBox>(f, "sCheckBox1")); }},
      {"bub", QSignalSpy(FindControl<QCheckBox>(f, "sCheckBox2"), &QCheckBox::toggled),
       [&] { center(FindControl<QCheckBox>(f, "sCheckBox2")); }},
      {"minimize", QSignalSpy(FindControl<QCheckBox>(f, "sCheckBox3"), &QCheckBox::toggled),
       [&] { center(FindControl<QCheckBox>(f, "sCheckBox3")); }},
      {"unmute", QSignalSpy(FindControl<QCheckBox>(f, "sCheckBox4"), &QCheckBox::toggled),
       [&] { center(FindControl<QCheckBox>(f, "sCheckBox4")); }},
      {"vis", QSignalSpy(FindControl<QToolButton>(f, "sSpeedButton2"), &QToolButton::clicked),
       [&] { center(FindControl<QToolButton>(f, "sSpeedButton2")); }},
      {"volume", QSignalSpy(FindControl<QSlider>(f, "sTrackBar1"), &QSlider::valueChanged),
       [&] {
         QTest::mouseClick(FindControl<QSlider>(f, "sTrackBar1"), Qt::LeftButton, {},
                           QPoint(FindControl<QSlider>(f, "sTrackBar1")->width() / 2,
                                  FindControl<QSlider>(f, "sTrackBar1")->height() - 3));
       }},
      {"f-size", QSignalSpy(FindControl<QSpinBox>(f, "JvSpinEdit1"), &QSpinBox::valueChanged),
       [&] {
         QStyleOptionSpinBox option;
         option.initFrom(FindControl<QSpinBox>(f, "JvSpinEdit1"));
         option.subControls = QStyle::SC_SpinBoxUp;
         option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
         const QRect up = FindControl<QSpinBox>(f, "JvSpinEdit1")
                              ->style()
                              ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp,
                                               FindControl<QSpinBox>(f, "JvSpinEdit1"));
         QTest::mouseClick(FindControl<QSpinBox>(f, "JvSpinEdit1"), Qt::LeftButton, {}, up.center());
       }},
      {"urltoplay", QSignalSpy(FindControl<StationBox>(f, "TntListBox1"), &QListView::doubleClicked),
       [&] {
         QWidget* rows = FindControl<StationBox>(f, "TntListBox1")->viewport();
         const QPoint at = FindControl<StationBox>(f, "TntListBox1")
                               ->visualRect(FindControl<StationBox>(f, "TntListBox1")->model()->index(0, 0))
                               .center();
         QTest::mouseClick(rows, Qt::LeftButton, {}, at);
         QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
       }},
      {"tab", QSignalSpy(f.FavoritesWindow().sPageControl2, &QTabWidget::currentChanged),
       [&] { QTest::mouseClick(historyTabs, Qt::LeftButton, {}, historyTabs->tabRect(1).center()); }},
  };
  // The options page, where the boxes and the spin edit are.
  FindControl<QTabWidget>(f, "sPageControl1")->setCurrentIndex(1);
  for (Press& p : presses) {
    SCOPED_TRACE(p.key);
    const std::size_t before = ErrorBoxes().size();
    if (std::string(p.key) == "urltoplay") FindControl<QTabWidget>(f, "sPageControl1")->setCurrentIndex(0);
    p.press();
    EXPECT_EQ(p.spy.count(), 1) << "a later receiver of the signal did not run";
    const std::vector<QString> boxes = ErrorBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_TRUE(boxes.back().contains(QStringLiteral("\"%1\"").arg(QLatin1String(p.key)))) << boxes.back().toStdString();
    if (std::string(p.key) != "urltoplay") FindControl<QTabWidget>(f, "sPageControl1")->setCurrentIndex(1);
  }
  // What the failed writes leave: the window's own state is consistent.
  EXPECT_TRUE(f.IsCompact()) << "folded, whether or not it could be stored";
  EXPECT_FALSE(f.Session().Playing()) << "the station could not be stored, so Play was not pressed";
  FindControl<QToolButton>(f, "sSpeedButton2")->click();
  EXPECT_FALSE(f.IsCompact());
  EXPECT_EQ(f.height(), TForm1::kClientHeight);
}

// Closing before the deferred start-up ran: it never runs on the freed
// store, and the options' controls work without one, as the volume does.
TEST_F(WindowTest, CloseBeforeTheDeferredStartUpStopsItAndTheOptionsNeedNoStore) {
  TForm1& f = Start(engine_);
  f.show();
  ASSERT_TRUE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
  f.close();
  EXPECT_EQ(f.Store(), nullptr);
  ASSERT_FALSE(FindControl<QTimer>(f, "UpdateTimer")->isActive()) << "the deferred start-up would read the freed store";
  testsupport::PumpFor(1300ms);
  FindControl<QCheckBox>(f, "sCheckBox1")->click();
  FindControl<QCheckBox>(f, "sCheckBox3")->click();
  FindControl<QSpinBox>(f, "JvSpinEdit1")->setValue(10);
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), 10);
  FindControl<QToolButton>(f, "sSpeedButton2")->click();
  EXPECT_TRUE(f.IsCompact());
  emit FindControl<QComboBox>(f, "sComboBox1")->activated(0);
  f.RestoreSkin();
  FindControl<QSlider>(f, "sTrackBar1")->setValue(300);
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(WindowTest, InfoTextShowsItsLeadingLineBreaks) {
  TForm1& f = Start(engine_);
  const struct {
    const char16_t* text;
    const char16_t* shown;
  } cases[] = {
      {kIdleBanner, u"\n...::( Sorvela Radio Player )::..."},
      {kOpeningMediaText, u"\nOpening media . . ."},
      {kConnectingText, u"\nconnecting..."},
      {u"\rbuffering... 42%", u"\nbuffering... 42%"},
      {u" Artist - Song", u" Artist - Song"},
  };
  for (const auto& c : cases) {
    f.SetInfoText(QString::fromUtf16(c.text));
    EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->text(), QString::fromUtf16(c.shown));
    EXPECT_EQ(f.InfoText(), QString::fromUtf16(c.text)) << "the stored text stays exact";
  }
  // The banner's empty first line takes room on screen.
  f.SetInfoText(QStringLiteral(" Artist - Song"));
  const int oneLine = FindControl<InfoLabel>(f, "InfoPanel")->height();
  f.SetInfoText(kBanner);
  EXPECT_GT(FindControl<InfoLabel>(f, "InfoPanel")->height(), oneLine);
}

TEST_F(WindowTest, EveryMenuAndItsItemsHaveAccessibleNames) {
  TForm1& f = Start(engine_);
  f.show();
  const QList<QMenu*> menus = f.findChildren<QMenu*>();
  ASSERT_GE(menus.size(), 2);
  for (QMenu* menu : menus) {
    SCOPED_TRACE(menu->objectName().toStdString());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
    QStringList items;
    for (int i = 0; i < accessible->childCount(); ++i) {
      const QString name = accessible->child(i)->text(QAccessible::Name);
      if (!name.isEmpty()) items << name;
    }
    QStringList expected;
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) expected << action->text();
    EXPECT_EQ(items, expected);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(FindControl<QMenu>(f, "PopupMenu2"))->text(QAccessible::Name),
            QStringLiteral("Radio stations"));
}

}  // namespace

int main(int argc, char** argv) {
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
