// The options page: each control stores its value the moment it changes;
// the options take effect where they are read. Also the skin list and the
// compact view.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

#include "app_paths.h"
#include "form1.h"
#include "glyphs.h"
#include "narrow_text.h"

namespace {
const QString kSelectSkin = QStringLiteral("Select skin");
}

// Without a store (before FormCreate, after FormClose) there is nothing to
// write to; the controls still take their new state.
void TForm1::sCheckBox1Click() {
  if (Settings) Settings->WriteBool(kSettingsSection, "auto", sCheckBox1->isChecked());
}
void TForm1::sCheckBox2Click() {
  if (Settings) Settings->WriteBool(kSettingsSection, "bub", sCheckBox2->isChecked());
}
void TForm1::sCheckBox3Click() {
  if (Settings) Settings->WriteBool(kSettingsSection, "minimize", sCheckBox3->isChecked());
}
void TForm1::sCheckBox4Click() {
  if (Settings) Settings->WriteBool(kSettingsSection, "unmute", sCheckBox4->isChecked());
}

void TForm1::JvSpinEdit1Change() {
  int size = JvSpinEdit1->value();
  if (Settings) {
    Settings->WriteInteger(kSettingsSection, "f-size", size);
    size = Settings->ReadInteger(kSettingsSection, "f-size", 8);
  }
  SetInfoFontSize(size);
}

void TForm1::SetInfoFontSize(int size) {
  infoFontSize_ = size;
  QFont font = InfoPanel->font();
  font.setPointSize(size);
  InfoPanel->setFont(font);
}

void TForm1::sSpeedButton2Click() {
  // The flag follows the window before the store is written: a write that
  // fails must not leave a folded window taken for an unfolded one.
  if (!CompactView) {
    setFixedHeight(height() - sPageControl1->height());
    CompactView = true;
    if (Settings) Settings->WriteBool(kSettingsSection, "vis", true);
  } else {
    setFixedHeight(height() + sPageControl1->height());
    CompactView = false;
    if (Settings) Settings->WriteBool(kSettingsSection, "vis", false);
  }
}

// ---------------------------------------------------------------- skins

void TForm1::FillSkinList() {
  sSkinManager1->SetSkinsDirectories(SkinFolders());
  sComboBox1->clear();
  sComboBox1->addItems(sSkinManager1->SkinNames());
  sComboBox1->addItem(kSelectSkin);
  sComboBox1->setCurrentIndex(sComboBox1->count() - 1);
}

void TForm1::RestoreSkin() {
  const QString stored = Settings ? NarrowToWide(Settings->ReadString(kSettingsSection, "skin", "")) : QString();
  // The last entry of that exact text; none leaves the selection as it is.
  for (int i = sComboBox1->count() - 1; i >= 0; --i) {
    if (sComboBox1->itemText(i) == stored) {
      sComboBox1->setCurrentIndex(i);
      break;
    }
  }
  sSkinManager1->ApplySkin(sComboBox1->currentText());
}

void TForm1::sComboBox1Change() {
  const QString chosen = sComboBox1->currentText();
  sSkinManager1->ApplySkin(chosen);
  // Stored even when the skin could not be loaded.
  if (Settings) Settings->WriteString(kSettingsSection, "skin", WideToNarrow(chosen));
}

void TForm1::RefreshGlyphs() {
  for (QLabel* image : {static_cast<QLabel*>(Image1), Image4, Image5}) RedrawGlyph(*image);
}
