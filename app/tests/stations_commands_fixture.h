// The station list's test fixture: a window in private folders with
// scripted dialogs and the fake engine, started on a given radio.cfg.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "application.h"
#include "fake_engine.h"
#include "narrow_text.h"
#include "find_control.h"
#include "station_box.h"
#include "station_file.h"
#include "station_lines.h"
#include "station_volume_fixture.h"

namespace stationtest {

using Kind = ScriptedDialogs::Kind;

inline std::string DefaultFileBytes() { return FormatStationFile(DefaultStationLines()); }

inline QStringList DefaultNames() {
  QStringList names;
  for (const std::string& line : DefaultStationLines()) names << NarrowToWide(StationNamePart(line));
  return names;
}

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
    for (const std::string& line : lines) names << NarrowToWide(StationNamePart(line));
    EXPECT_EQ(BoxNames(), names);
    EXPECT_EQ(ReadAppFile(QStringLiteral("radio.cfg")), FormatStationFile(lines));
  }

  void Select(int row) { FindControl<StationBox>(*form, "TntListBox1")->setCurrentRow(row); }

  EngineApi engine_ = fake::FakeEngine::Api();
};

}  // namespace stationtest
