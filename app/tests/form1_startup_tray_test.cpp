// The main window where start-up, Play and the tray meet what goes wrong: a
// tray that appears after the window, stored values the controls cannot
// hold, a deferred start-up step that fails, a thread the system refuses,
// a setting of the wrong kind; and what the window shows and tells a screen
// reader.
#include <QAccessible>
#include <QCheckBox>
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
#include "station_volume_fixture.h"
#include "tray_icon.h"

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
  QSystemTrayIcon* DesktopIcon() const { return form->JvTrayIcon1->findChild<QSystemTrayIcon*>(); }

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
    EXPECT_EQ(f.InfoPanel->font().pointSize(), c.stored);
    EXPECT_EQ(f.JvSpinEdit1->value(), c.spin);
    EXPECT_EQ(Store().ReadInteger(kSettingsSection, "f-size", 0), c.stored);
    // A change by the user is applied and stored as before.
    f.JvSpinEdit1->setValue(9);
    EXPECT_EQ(Store().ReadInteger(kSettingsSection, "f-size", 0), 9);
    EXPECT_EQ(f.InfoPanel->font().pointSize(), 9);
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
  ASSERT_TRUE(f.UpdateTimer->isActive());
  testsupport::PumpFor(2500ms);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("The tray cannot be reached"));
  EXPECT_FALSE(f.UpdateTimer->isActive());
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
  EXPECT_FALSE(f.t->isActive());
  EXPECT_FALSE(f.sSpeedButton3->isEnabled());
  EXPECT_FALSE(f.sSpeedButton4->isEnabled());
  EXPECT_TRUE(f.sbitbtn3->isEnabled());
  EXPECT_FALSE(f.sbitbtn1->isEnabled());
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
  ASSERT_FALSE(f.sbitbtn3->isEnabled());

  f.Session().UrlToPlay = "http://127.0.0.1:9/two";
  f.Play1Click();
  ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 82u; }));
  EXPECT_EQ(f.BeepCount, 0);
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
  EXPECT_FALSE(f.sCheckBox1->isChecked());
  EXPECT_FALSE(f.Session().Playing());
  EXPECT_EQ(f.TntListBox1->count(), 0);
  EXPECT_EQ(Store().ReadString(kSettingsSection, "urltoplay", ""), "http://127.0.0.1:9/one");

  // Usable: the deferred start-up runs, Play plays the stored station.
  f.UpdateTimerTimer();
  EXPECT_FALSE(f.UpdateTimer->isActive());
  fake::OpenScript open;
  open.handle = 9;
  FakeEngine::Get().opens.push_back(open);
  f.sbitbtn3Click();
  ASSERT_TRUE(WaitUntil([&] { return f.OpenerThread() == 0 && f.StreamHandle() == 9u; }));
  EXPECT_EQ(dialogs.asked.size(), 1u);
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
    EXPECT_EQ(f.InfoPanel->text(), QString::fromUtf16(c.shown));
    EXPECT_EQ(f.InfoText(), QString::fromUtf16(c.text)) << "the stored text stays exact";
  }
  // The banner's empty first line takes room on screen.
  f.SetInfoText(QStringLiteral(" Artist - Song"));
  const int oneLine = f.InfoPanel->height();
  f.SetInfoText(kBanner);
  EXPECT_GT(f.InfoPanel->height(), oneLine);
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
  EXPECT_EQ(QAccessible::queryAccessibleInterface(f.PopupMenu2)->text(QAccessible::Name),
            QStringLiteral("Radio stations"));
}

}  // namespace

int main(int argc, char** argv) {
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
