// The options page: each control stores its value the moment it changes;
// the options take effect where they are read.
#include "form1.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>

void TForm1::sCheckBox1Click() { Settings->WriteBool(kSettingsSection, "auto", sCheckBox1->isChecked()); }
void TForm1::sCheckBox2Click() { Settings->WriteBool(kSettingsSection, "bub", sCheckBox2->isChecked()); }
void TForm1::sCheckBox3Click() { Settings->WriteBool(kSettingsSection, "minimize", sCheckBox3->isChecked()); }
void TForm1::sCheckBox4Click() { Settings->WriteBool(kSettingsSection, "unmute", sCheckBox4->isChecked()); }

void TForm1::JvSpinEdit1Change() {
  Settings->WriteInteger(kSettingsSection, "f-size", JvSpinEdit1->value());
  QFont font = InfoPanel->font();
  font.setPointSize(Settings->ReadInteger(kSettingsSection, "f-size", 8));
  InfoPanel->setFont(font);
}

void TForm1::sSpeedButton2Click() {
  if (!CompactView) {
    setFixedHeight(height() - sPageControl1->height());
    Settings->WriteBool(kSettingsSection, "vis", true);
    CompactView = true;
  } else {
    setFixedHeight(height() + sPageControl1->height());
    Settings->WriteBool(kSettingsSection, "vis", false);
    CompactView = false;
  }
}
