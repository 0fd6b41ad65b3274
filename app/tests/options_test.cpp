// The options page on the offscreen platform: the skin list as it is filled
// and restored, choosing skins, the option controls' stored values and
// kinds, the font-size limits, the compact view and the page control's tabs.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstring>
#include <map>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "column_tab_bar.h"
#include "fake_engine.h"
#include "fake_window_test.h"
#include "form1.h"
#include "form_test_support.h"
#include "glyphs.h"
#include "skins.h"

namespace {

using fake::FakeEngine;

// The list's two fixed entries. The built-in skin is sorted in among the skins found on disk,
// while this one stays last and stands for no choice, which also means the built-in skin.
const QString kSelect = QStringLiteral("Select skin");
const QString kGarnet = QStringLiteral("Garnet II (internal)");

// The tests put skins and settings in place first, then build the window with Create or Restart,
// which reads them. Stored values are read back through a separate Settings object or from the raw
// store, so a value the window merely remembers does not pass for a stored one.
class OptionsPage : public formtest::FakeWindowTest {
 protected:
  // A second start over the same settings and folders.
  TForm1& Restart() {
    // The old window is gone before the new one reads the settings. References to the old one
    // dangle from here on, so the tests take the returned one under a new name.
    form.reset();
    return Create();
  }

  // A skin is a folder below "skins" holding skin.qss, and the folder's name is the skin's name.
  // The window fills its list at creation, so call this before Create or Restart. A failed ASSERT
  // leaves this helper only, not the test that called it.
  static void Skin(const QString& name, const QByteArray& sheet) {
    const QString folder = QDir(formtest::AppFolder()).filePath(QStringLiteral("skins/") + name);
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/skin.qss"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sheet);
  }
  static void StoreSkin(const std::string& name) { Settings(kSettingsStore).WriteString(kSettingsSection, "skin", name); }
  // The default tells a name that was never stored from one stored as an empty string.
  static std::string StoredSkin() { return Settings(kSettingsStore).ReadString(kSettingsSection, "skin", "<absent>"); }
  // The stored values as REGEDIT4 lines: the file itself, or on Windows
  // the registry's values written the same way, so the kinds show.
  static QString StoredFile() {
#ifdef _WIN32
    // The values lie below the registry root that the environment variable names, under the same
    // two nested names on each run.
    const QString key = qEnvironmentVariable("SORVELA_REGISTRY_ROOT") +
                        QStringLiteral("\\Sorvela Radio Player 3\\Sorvela Radio Player 3");
    HKEY k = nullptr;
    // A key that cannot be opened gives an empty text, just as a missing file does on the other
    // platforms.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.utf16()), 0, KEY_READ, &k) !=
        ERROR_SUCCESS) {
      return QString();
    }
    QString lines;
    // Values are fetched by index until the call fails, which is how the end of the list shows.
    // The sizes are both input and output, so they are set afresh in each round; otherwise a short
    // name would shrink the room for the next one.
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD nameSize = 256, type = 0;
      BYTE data[1024];
      DWORD dataSize = sizeof data;
      if (RegEnumValueW(k, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
      const QString quoted = QStringLiteral("\"") + QString::fromWCharArray(name, static_cast<qsizetype>(nameSize)) +
                             QStringLiteral("\"=");
      if (type == REG_SZ) {
        lines += quoted + QStringLiteral("\"") + QString::fromLocal8Bit(reinterpret_cast<const char*>(data)) +
                 QStringLiteral("\"\n");
      } else if (type == REG_DWORD) {
        DWORD value = 0;
        std::memcpy(&value, data, sizeof value);
        // Eight hexadecimal digits in lower case with leading zeros, as in the settings file: 12
        // becomes "dword:0000000c".
        lines += quoted + QStringLiteral("dword:%1\n").arg(value, 8, 16, QChar(u'0'));
      } else {
        // Any other kind is written by its number, so a value stored with the wrong kind matches
        // none of the expected lines.
        lines += quoted + QStringLiteral("<kind %1>\n").arg(type);
      }
    }
    RegCloseKey(k);
    return lines;
#else
    // The file is opened anew on each call, so a check sees what is on disk at that moment, while
    // the window is still open.
    QFile file(QDir(formtest::Folders().Config()).filePath(QStringLiteral("Sorvela Radio Player 3/settings.reg")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
#endif
  }
  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < FindControl<QComboBox>(*form, "sComboBox1")->count(); ++i)
      entries << FindControl<QComboBox>(*form, "sComboBox1")->itemText(i);
    return entries;
  }
  // What the user does: pick entry `index` from the drop-down.
  void Choose(int index) {
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the signal is sent by hand. It is sent even if the entry was already current.
    FindControl<QComboBox>(*form, "sComboBox1")->setCurrentIndex(index);
    emit FindControl<QComboBox>(*form, "sComboBox1")->activated(index);
  }
};

TEST_F(OptionsPage, SkinListIsFilledAtCreationAndTheStoredSkinRestoredLater) {
  const QByteArray amber = "QWidget { color: #ffbf00; }";
  const QByteArray zinc = "QWidget { color: #777777; }";
  struct Case {
    const char* what;
    std::vector<std::pair<QString, QByteArray>> skins;
    std::string stored;  // "" for nothing stored
    QStringList entries;
    int selected;           // after the restore
    QString inUse;          // the skin applied by the restore
    QByteArray sheet;       // its sheet; empty for the built-in one
    // "selected" counts into "entries". In the second case Amber is 0, the built-in skin 1, zinc 2
    // and "Select skin" 3, so restoring zinc selects 2. In the case of equal texts the folder
    // named "Select skin" is entry 1 and the fixed entry 2: the fixed one is selected, yet the
    // folder's sheet is what gets applied.
    bool errorBox;
  } cases[] = {
      {"empty skins folder", {}, "", {kGarnet, kSelect}, 1, kGarnet, {}, false},
      {"two skins sorted without regard to case",
       {{QStringLiteral("zinc"), zinc}, {QStringLiteral("Amber"), amber}},
       "zinc",
       {QStringLiteral("Amber"), kGarnet, QStringLiteral("zinc"), kSelect},
       2,
       QStringLiteral("zinc"),
       zinc,
       false},
      {"stored name matches only exactly", {{QStringLiteral("Amber"), amber}}, "amber",
       {QStringLiteral("Amber"), kGarnet, kSelect}, 2, kGarnet, {}, false},
      {"stored skin was removed", {{QStringLiteral("Amber"), amber}}, "Removed",
       {QStringLiteral("Amber"), kGarnet, kSelect}, 2, kGarnet, {}, false},
      {"two entries of the same text: the last is selected", {{kSelect, amber}}, "Select skin",
       {kGarnet, kSelect, kSelect}, 2, kSelect, amber, false},
      {"broken skin: error box, the skin in use stays", {{QStringLiteral("Broken"), "QWidget { color: red;"}},
       "Broken", {QStringLiteral("Broken"), kGarnet, kSelect}, 0, kGarnet, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so skins, settings and recorded boxes of the previous case are
    // wiped first. A name left stored would spoil the "<absent>" check of a case that stores
    // nothing.
    formtest::ClearFolders();
    dialogs.asked.clear();
    for (const auto& [name, sheet] : c.skins) Skin(name, sheet);
    if (!c.stored.empty()) StoreSkin(c.stored);

    TForm1& f = Restart();
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(FindControl<QComboBox>(f, "sComboBox1")->currentText(), kSelect) << "until the deferred start-up";
    EXPECT_EQ(FindControl<SkinManager>(f, "sSkinManager1")->CurrentSkin(), kGarnet);

    // Called directly, so the check above can look at the list before the restore and the ones
    // below right after it, without waiting for the timer.
    f.RestoreSkin();
    EXPECT_EQ(FindControl<QComboBox>(f, "sComboBox1")->currentIndex(), c.selected);
    EXPECT_EQ(FindControl<SkinManager>(f, "sSkinManager1")->CurrentSkin(), c.inUse);
    EXPECT_EQ(qApp->styleSheet(), c.sheet.isEmpty() ? BuiltInStyleSheet() : QString::fromUtf8(c.sheet));
    // This holds for names that led nowhere, too: "Removed" and "Broken" stay stored although the
    // built-in skin is in use.
    EXPECT_EQ(StoredSkin(), c.stored.empty() ? "<absent>" : c.stored) << "the restore stores nothing";
    // An ASSERT, because the lines below read the first recorded box.
    ASSERT_EQ(dialogs.asked.size(), c.errorBox ? 1u : 0u);
    if (c.errorBox) {
      EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Error);
      EXPECT_EQ(dialogs.asked[0].text.toStdString(),
                "The skin \"Broken\" cannot be loaded:\nskin.qss, line 1: the rule is not closed with \"}\"");
    }
  }
}

TEST_F(OptionsPage, ChoosingASkinAppliesAndStoresItAndTheNextStartBringsItBack) {
  Skin(QStringLiteral("Light"), "QWidget { color: #202020; background-color: #f4f0ee; }");
  Skin(QStringLiteral("Broken"), "QWidget { color #202020; }");
  TForm1& f = Create();
  // These positions are the indexes given to Choose: 0 is the broken skin, 1 the built-in one, 2
  // Light and 3 "Select skin".
  ASSERT_EQ(Entries(), (QStringList{QStringLiteral("Broken"), kGarnet, QStringLiteral("Light"), kSelect}));

  Choose(2);
  EXPECT_EQ(FindControl<SkinManager>(f, "sSkinManager1")->CurrentSkin().toStdString(), "Light");
  EXPECT_EQ(qApp->styleSheet().toStdString(), "QWidget { color: #202020; background-color: #f4f0ee; }");
  EXPECT_EQ(StoredSkin(), "Light");
  // The glyphs take the new skin's ink.
  EXPECT_EQ(CurrentGlyphInk().ink, QColor(0x20, 0x20, 0x20));

  // A skin that cannot be loaded: the box, Light stays, the name is stored.
  Choose(0);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(dialogs.asked[0].text.contains(QStringLiteral("\"color #202020\" is not a declaration"))) << dialogs.asked[0].text.toStdString();
  EXPECT_EQ(FindControl<SkinManager>(f, "sSkinManager1")->CurrentSkin().toStdString(), "Light");
  EXPECT_EQ(StoredSkin(), "Broken");

  // The failed choice left "Broken" stored, so Light is chosen again before the restart; otherwise
  // the next start would try the broken skin.
  Choose(2);
  TForm1& again = Restart();
  // Calling the timer's handler runs the deferred start-up now, including the restore of the
  // stored skin.
  again.UpdateTimerTimer();
  EXPECT_EQ(FindControl<QComboBox>(again, "sComboBox1")->currentText().toStdString(), "Light");
  EXPECT_EQ(FindControl<SkinManager>(again, "sSkinManager1")->CurrentSkin().toStdString(), "Light");

  // "Select skin" gives the built-in skin and is itself what is stored.
  Choose(3);
  EXPECT_EQ(FindControl<SkinManager>(again, "sSkinManager1")->CurrentSkin(), kGarnet);
  EXPECT_EQ(StoredSkin(), "Select skin");
  TForm1& third = Restart();
  third.UpdateTimerTimer();
  // The stored text is found again as an entry of the list, so the selection returns to the last
  // entry and not to the built-in skin's own entry at 1.
  EXPECT_EQ(FindControl<QComboBox>(third, "sComboBox1")->currentIndex(), 3);
  EXPECT_EQ(FindControl<SkinManager>(third, "sSkinManager1")->CurrentSkin(), kGarnet);
  EXPECT_EQ(qApp->styleSheet(), BuiltInStyleSheet());
}

TEST_F(OptionsPage, GlyphsAreDrawnAtTheDisplaysScaleInTheSkinsInk) {
  TForm1& f = Create();
  (void)f;
  // Read after Create, because the ink follows the skin that the window has applied.
  const GlyphInk ink = CurrentGlyphInk();
  for (Glyph glyph : {Glyph::Play, Glyph::Stop, Glyph::AddFavorite, Glyph::Favorites, Glyph::Search,
                      Glyph::SpeakerStruck, Glyph::SpeakerWaves, Glyph::TraySound, Glyph::TrayMuted}) {
    // On a display scaled x2 a 16-pixel glyph has 32 pixels of its own.
    const QPixmap sharp = GlyphIcon(glyph).pixmap(QSize(16, 16), 2.0);
    // The pixmap's size counts device pixels: 16 * 2.0 = 32. The ratio checked next makes it still
    // take up 16 pixels of layout.
    EXPECT_EQ(sharp.size(), QSize(32, 32)) << static_cast<int>(glyph);
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
  }
  // A button glyph is drawn in the ink; its disabled form in the disabled ink.
  const QImage play = GlyphIcon(Glyph::Play).pixmap(QSize(24, 24)).toImage();
  const QImage dim = GlyphIcon(Glyph::Play).pixmap(QSize(24, 24), QIcon::Disabled).toImage();
  // The middle of the 24-pixel image lies inside the Play shape, away from its smoothed edges, so
  // the pixel has the pure ink colour.
  EXPECT_EQ(play.pixelColor(12, 12).rgb(), ink.ink.rgb());
  EXPECT_EQ(dim.pixelColor(12, 12).rgb(), ink.disabled.rgb());
  // If both inks were equal, the check of the disabled form would prove nothing.
  EXPECT_NE(ink.ink.rgb(), ink.disabled.rgb());
}

TEST_F(OptionsPage, EachControlStoresItsValueAtOnceWithItsKind) {
  TForm1& f = Create();
  EXPECT_FALSE(FindControl<QComboBox>(f, "sComboBox1")->isEditable());
  FindControl<QCheckBox>(f, "sCheckBox1")->click();
  FindControl<QCheckBox>(f, "sCheckBox2")->click();  // checked at start: now off
  FindControl<QCheckBox>(f, "sCheckBox3")->click();
  FindControl<QCheckBox>(f, "sCheckBox4")->click();
  // Read while the window is still open, so the values must have been written by the clicks
  // themselves and not on closing.
  const QString stored = StoredFile();
  // The check boxes are stored as the strings "1" and "0", unlike the font size below, which is a
  // dword.
  for (const char* line : {"\"auto\"=\"1\"", "\"bub\"=\"0\"", "\"minimize\"=\"1\"", "\"unmute\"=\"1\""})
    EXPECT_TRUE(stored.contains(QString::fromUtf8(line))) << line << "\n" << stored.toStdString();

  // The spin edit: 7 to 12, steps only; each step stores a dword and sizes
  // the info text at once.
  auto* edit = FindControl<QSpinBox>(f, "JvSpinEdit1")->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  // A window without a stored size starts at 8, so the first step up gives 9. The second rows for
  // 12 and for 7 step against a limit: value, font and stored dword must stay as they were.
  struct Step {
    bool up;
    int value;
    const char* stored;
  } steps[] = {{true, 9, "dword:00000009"},   {true, 10, "dword:0000000a"}, {true, 11, "dword:0000000b"},
               {true, 12, "dword:0000000c"},  {true, 12, "dword:0000000c"}, {false, 11, "dword:0000000b"},
               {false, 10, "dword:0000000a"}, {false, 9, "dword:00000009"}, {false, 8, "dword:00000008"},
               {false, 7, "dword:00000007"},  {false, 7, "dword:00000007"}};
  for (const Step& s : steps) {
    if (s.up)
      FindControl<QSpinBox>(f, "JvSpinEdit1")->stepUp();
    else
      FindControl<QSpinBox>(f, "JvSpinEdit1")->stepDown();
    EXPECT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), s.value);
    EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), s.value);
    EXPECT_TRUE(StoredFile().contains(QStringLiteral("\"f-size\"=") + QString::fromUtf8(s.stored))) << s.stored;
  }
  // Stored values come back at the next start.
  TForm1& again = Restart();
  EXPECT_TRUE(FindControl<QCheckBox>(again, "sCheckBox1")->isChecked() &&
              FindControl<QCheckBox>(again, "sCheckBox3")->isChecked() &&
              FindControl<QCheckBox>(again, "sCheckBox4")->isChecked());
  // This box is checked when nothing is stored, so finding it off shows that the stored "0" was
  // really read.
  EXPECT_FALSE(FindControl<QCheckBox>(again, "sCheckBox2")->isChecked());
  EXPECT_EQ(FindControl<QSpinBox>(again, "JvSpinEdit1")->value(), 7);
  EXPECT_EQ(FindControl<InfoLabel>(again, "InfoPanel")->font().pointSize(), 7);
}

// Folding takes 87 pixels off the full height of 208, which leaves 121. Despite its name, "vis" is
// "1" while the window is folded and "0" while it is whole.
TEST_F(OptionsPage, CompactToggleFoldsByThePageControlAndStartsFoldedWhenStored) {
  TForm1& f = Create();
  ASSERT_EQ(f.height(), 208);
  FindControl<QToolButton>(f, "sSpeedButton2")->click();
  EXPECT_EQ(f.height(), 208 - 87);
  EXPECT_TRUE(f.IsCompact());
  EXPECT_TRUE(StoredFile().contains(QStringLiteral("\"vis\"=\"1\"")));
  FindControl<QToolButton>(f, "sSpeedButton2")->click();
  EXPECT_EQ(f.height(), 208);
  EXPECT_FALSE(f.IsCompact());
  EXPECT_TRUE(StoredFile().contains(QStringLiteral("\"vis\"=\"0\"")));

  // Left folded on purpose: the next start has to read the stored value and begin at the small
  // height.
  FindControl<QToolButton>(f, "sSpeedButton2")->click();
  TForm1& again = Restart();
  EXPECT_EQ(again.height(), 208 - 87);
  // The toggle stays on the folded window.
  EXPECT_LT(FindControl<QToolButton>(again, "sSpeedButton2")->geometry().bottom(), again.height());
  // Unfolding a window that started folded must lead to the full 208, although this window has not
  // been at that height since its start.
  FindControl<QToolButton>(again, "sSpeedButton2")->click();
  EXPECT_EQ(again.height(), 208);
  EXPECT_FALSE(again.IsCompact());
}

TEST_F(OptionsPage, StartMinimizedGoesAwayWithTheDeferredStartUpAndTheTrayBringsItBack) {
  // Stored before Create, since the window has to find it at start-up.
  Settings(kSettingsStore).WriteBool(kSettingsSection, "minimize", true);
  QElapsedTimer clock;  // from before the window's creation, which starts the timer
  clock.start();
  TForm1& f = Create();
  f.show();
  ASSERT_TRUE(f.isVisible());
  // Without a tray on this platform "hidden" is minimized.
  ASSERT_TRUE(formtest::PumpUntil([&] { return f.isHidden() || f.isMinimized(); }, std::chrono::seconds(10)));
  // The limit lies a little under a second because a timer may fire slightly early.
  EXPECT_GE(clock.elapsed(), 900) << "the window is shown first and goes about a second later";
  // The deferred start-up runs once. A timer still active would minimize the window again after
  // the user brought it back.
  EXPECT_FALSE(FindControl<QTimer>(f, "UpdateTimer")->isActive());
  f.JvTrayIcon1Click();
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.isMinimized());
}

TEST_F(OptionsPage, AfterAnEngineFailureTheEmptySkinListGivesTheBuiltInSkin) {
  Skin(QStringLiteral("Ivory"), "QWidget { color: #202020; }");
  StoreSkin("Ivory");
  // Set before Create, which starts the engine. The failure leaves the skin list empty even though
  // a skin is on disk and its name is stored.
  FakeEngine::Get().initResult = 0;
  TForm1& f = Create();
  EXPECT_EQ(FindControl<QComboBox>(f, "sComboBox1")->count(), 0);
  // Another skin is put in use by hand first. Without it the built-in skin would be in use anyway,
  // and the checks below could not show that the deferred start-up applied it.
  FindControl<SkinManager>(f, "sSkinManager1")->ApplySkin(QStringLiteral("Ivory"));
  f.UpdateTimerTimer();
  EXPECT_EQ(FindControl<SkinManager>(f, "sSkinManager1")->CurrentSkin(), kGarnet);
  EXPECT_EQ(qApp->styleSheet(), BuiltInStyleSheet());
  EXPECT_TRUE(dialogs.asked.empty());
}

// Every shipped skin, the built-in one first.
const QString kShippedSkins[] = {kGarnet, QStringLiteral("Ivory"), QStringLiteral("High Contrast")};

// Points the manager at the shipped skins instead of the private folder, which has to come before
// ApplySkin so that the name is found. A failed ASSERT returns to the caller, which goes on with
// the skin it had.
void UseShippedSkin(TForm1& f, const QString& name) {
  FindControl<SkinManager>(f, "sSkinManager1")->SetSkinsDirectories({QStringLiteral(SORVELA_SHIPPED_SKINS)});
  ASSERT_TRUE(FindControl<SkinManager>(f, "sSkinManager1")->ApplySkin(name)) << name.toStdString();
  ASSERT_EQ(FindControl<SkinManager>(f, "sSkinManager1")->CurrentSkin(), name);
}

TEST_F(OptionsPage, FontSizeShowsWholeInEverySkinAndEachStepLaysTheInfoTextOutAgain) {
  const QString title = QStringLiteral(" Nightfall Quartet - Garnet Skies (Live at the Harbour, Encore)");
  // What a start with the size stored lays out: the reference for a step.
  std::map<int, int> startedHeight;
  // Two separate starts, each with its size already stored, give the heights that stepping to that
  // size must reproduce. The title is set after show, when the label has its real width.
  for (int size : {8, 12}) {
    Settings(kSettingsStore).WriteInteger(kSettingsSection, "f-size", size);
    TForm1& f = Restart();
    f.show();
    f.SetInfoText(title);
    startedHeight[size] = FindControl<InfoLabel>(f, "InfoPanel")->height();
  }
  // Equal heights would let a label that never grows pass the comparison at the end.
  ASSERT_GT(startedHeight[12], startedHeight[8]) << "the title should need more room at 12";

  for (const QString& skin : kShippedSkins) {
    SCOPED_TRACE(skin.toStdString());
    TForm1& f = Restart();
    UseShippedSkin(f, skin);
    f.show();
    // The options page is shown before measuring, since the geometry of widgets on a hidden page
    // need not be laid out yet.
    FindControl<QTabWidget>(f, "sPageControl1")->setCurrentIndex(1);
    ASSERT_TRUE(formtest::PumpUntil([&] { return FindControl<QWidget>(f, "sTabSheet3")->isVisible(); }));
    // The last start left 12 stored, from the reference run or from the previous skin, so the
    // steps are brought back to 8 first.
    FindControl<QSpinBox>(f, "JvSpinEdit1")->setValue(8);
    f.SetInfoText(title);
    auto* edit = FindControl<QSpinBox>(f, "JvSpinEdit1")->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    for (int size = 8; size <= 12; ++size) {
      // Size 8 is checked as it stands; the four steps after it lead to 12.
      if (size > 8) FindControl<QSpinBox>(f, "JvSpinEdit1")->stepUp();
      ASSERT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), size);
      formtest::PumpFor(std::chrono::milliseconds(20));
      // The number fits its text field whole, beside the field's own margins.
      const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
      EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(edit->text())) << "at " << size;
      // The text field must also lie inside the spin box, or a field wide enough for the number
      // could still be cut off at the edge.
      EXPECT_TRUE(FindControl<QSpinBox>(f, "JvSpinEdit1")->rect().contains(edit->geometry())) << "at " << size;
      // The info text at once as tall as its text needs at this size.
      const int needed = std::min(
          FindControl<InfoLabel>(f, "InfoPanel")->heightForWidth(FindControl<InfoLabel>(f, "InfoPanel")->width()),
          FindControl<ClickableFrame>(f, "sPanel4")->height() - 4);
      // The expected height is what the text needs at this width, cut to the frame's height less 4
      // and then raised to the label's minimum, so the minimum wins where both apply. A label that
      // kept the previous size's height would fail here.
      EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->height(), std::max(needed, InfoLabel::kMinimumHeight))
          << "at " << size;
    }
    // The reference heights were measured under the built-in skin. Another skin may change the
    // weight and with it the line breaks, so the comparison holds for this skin only.
    if (skin == kGarnet) {
      EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->height(), startedHeight[12]);
    }
  }
}

// A skin sets the info text's weight, not its size: the size the user
// stepped to stays through every change of skin.
TEST_F(OptionsPage, AnotherSkinKeepsTheStepFontSize) {
  // Each ordered pair of different skins is tried, six for the three skins, because going from one
  // to another may behave differently from the way back.
  for (const QString& from : kShippedSkins) {
    for (const QString& to : kShippedSkins) {
      if (from == to) continue;
      SCOPED_TRACE((from + QStringLiteral(" -> ") + to).toStdString());
      TForm1& f = Restart();
      UseShippedSkin(f, from);
      f.show();
      // The previous pair left 12 stored, so the size is set back and then stepped up again as a
      // user would do it.
      FindControl<QSpinBox>(f, "JvSpinEdit1")->setValue(8);
      for (int size = 9; size <= 12; ++size) FindControl<QSpinBox>(f, "JvSpinEdit1")->stepUp();
      ASSERT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), 12);
      UseShippedSkin(f, to);
      formtest::PumpFor(std::chrono::milliseconds(20));
      EXPECT_EQ(FindControl<QSpinBox>(f, "JvSpinEdit1")->value(), 12);
      // The font is checked besides the spin box: a style sheet can override a label's font while
      // the stored number stays the same.
      EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->font().pointSize(), 12);
    }
  }
}

TEST_F(OptionsPage, PageLayoutAndWholeTurnedTabCaptions) {
  TForm1& f = Create();
  f.show();
  FindControl<QTabWidget>(f, "sPageControl1")->setCurrentIndex(1);
  ASSERT_TRUE(formtest::PumpUntil([&] { return FindControl<QWidget>(f, "sTabSheet3")->isVisible(); }));
  // Four boxes stacked at the left, the skin list top right, "Font size:"
  // with its spin edit bottom right; nothing overlaps, everything inside.
  const QRect page = FindControl<QWidget>(f, "sTabSheet3")->rect();
  // Null during the first round, so the topmost box has nothing above it to be compared with.
  QRect previous;
  for (QCheckBox* box : {FindControl<QCheckBox>(f, "sCheckBox1"), FindControl<QCheckBox>(f, "sCheckBox2"),
                         FindControl<QCheckBox>(f, "sCheckBox3"), FindControl<QCheckBox>(f, "sCheckBox4")}) {
    EXPECT_TRUE(page.contains(box->geometry())) << box->text().toStdString();
    // A box narrower than its size hint would cut off its caption.
    EXPECT_GE(box->width(), box->sizeHint().width()) << "cut: " << box->text().toStdString();
    if (!previous.isNull()) {
      EXPECT_EQ(box->x(), previous.x());
      EXPECT_GE(box->y(), previous.bottom());
    }
    previous = box->geometry();
    for (QWidget* right :
         std::initializer_list<QWidget*>{FindControl<QComboBox>(f, "sComboBox1"), FindControl<QLabel>(f, "sLabel2"),
                                         FindControl<QSpinBox>(f, "JvSpinEdit1")})
      EXPECT_FALSE(box->geometry().intersects(right->geometry())) << box->text().toStdString();
  }
  for (QWidget* right :
       std::initializer_list<QWidget*>{FindControl<QComboBox>(f, "sComboBox1"), FindControl<QLabel>(f, "sLabel2"),
                                       FindControl<QSpinBox>(f, "JvSpinEdit1")})
    EXPECT_TRUE(page.contains(right->geometry())) << right->objectName().toStdString();
  // The second box serves as the middle of the page: the skin list must start above it and the
  // spin edit below it.
  EXPECT_LT(FindControl<QComboBox>(f, "sComboBox1")->y(), FindControl<QCheckBox>(f, "sCheckBox2")->y());
  EXPECT_GT(FindControl<QSpinBox>(f, "JvSpinEdit1")->y(), FindControl<QCheckBox>(f, "sCheckBox2")->y());
  EXPECT_LT(FindControl<QLabel>(f, "sLabel2")->geometry().right(), FindControl<QSpinBox>(f, "JvSpinEdit1")->x());
  {
    // The built-in skin's name fits the list's text field whole.
    QStyleOptionComboBox option;
    // initFrom fills in only the general widget state, so the combo box's own field is set by hand
    // before the style is asked where the text goes.
    option.initFrom(FindControl<QComboBox>(f, "sComboBox1"));
    option.editable = false;
    const QRect field = FindControl<QComboBox>(f, "sComboBox1")
                            ->style()
                            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                             FindControl<QComboBox>(f, "sComboBox1"));
    EXPECT_GE(field.width(), FindControl<QComboBox>(f, "sComboBox1")->fontMetrics().horizontalAdvance(kGarnet))
        << field.width();
  }

  // Each tab has its own column as high as the page control, wide enough
  // for its caption turned.
  auto* tabs = f.findChild<ColumnTabBar*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  // QRect::right() is the last column inside the rectangle, so one more is the first outside: the
  // two tabs adjoin without gap or overlap.
  EXPECT_EQ(tabs->ColumnRect(0).right() + 1, tabs->ColumnRect(1).left());
  for (int i = 0; i < 2; ++i) {
    const QRect column = tabs->ColumnRect(i);
    // The caption is turned, so its length runs along the column's height, with more than 8 pixels
    // to spare.
    EXPECT_GT(column.height(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + 8) << i;
    EXPECT_TRUE(
        QRect(QPoint(), FindControl<QTabWidget>(f, "sPageControl1")->size()).contains(column.translated(tabs->pos())))
        << i;
  }
  // Assistive technology finds each tab where it is drawn, with its caption.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs);
  ASSERT_NE(bar, nullptr);
  std::vector<QAccessibleInterface*> pageTabs;  // besides them: the bar's scroll buttons
  for (int i = 0; i < bar->childCount(); ++i)
    if (bar->child(i) != nullptr && bar->child(i)->role() == QAccessible::PageTab) pageTabs.push_back(bar->child(i));
  // Checked before the loop below, which indexes both entries.
  ASSERT_EQ(pageTabs.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    QAccessibleInterface* tab = pageTabs[static_cast<std::size_t>(i)];
    EXPECT_EQ(tab->text(QAccessible::Name), tabs->tabText(i));
    // Accessible rectangles are in screen coordinates, while ColumnRect is relative to the bar, so
    // the corner is mapped and the size kept.
    EXPECT_EQ(tab->rect(), QRect(tabs->mapToGlobal(tabs->ColumnRect(i).topLeft()), tabs->ColumnRect(i).size())) << i;
    // The way back: a point in the middle of a column must lead to that column's tab, which clicks
    // depend on.
    EXPECT_EQ(tabs->tabAt(tabs->ColumnRect(i).center()), i);
  }
  // A click in a column selects its page.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->ColumnRect(0).center());
  // The options page was current until now, so this click and the next each have to change the
  // page, and neither can pass by chance.
  EXPECT_EQ(FindControl<QTabWidget>(f, "sPageControl1")->currentIndex(), 0);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->ColumnRect(1).center());
  EXPECT_EQ(FindControl<QTabWidget>(f, "sPageControl1")->currentIndex(), 1);
}

}  // namespace
