// The station list, its file radio.cfg and its commands.
//
// StationList and TntListBox1 hold the same stations in the same order, so
// an index of the box is an index of the list. Every change rewrites
// radio.cfg at once; a failed save is thrown to the default error box, and
// the box is brought in line with the list before that, because the change
// is already in the list.
#include <QToolButton>
#include <algorithm>

#include "form1.h"
#include "narrow_text.h"
#include "plain_file.h"
#include "station_file.h"
#include "station_lines.h"

namespace {

const QString kStationFileName = QStringLiteral("radio.cfg");

QString StationFilePath() { return ApplicationFile(kStationFileName); }

// The index of the selected entry, or -1. Qt can have a current row that is
// not selected; only a selected one counts.
int SelectedIndex(const StationBox* box, std::size_t stations) {
  const int row = box->currentRow();
  if (row < 0 || !box->RowSelected(row)) return -1;
  return static_cast<std::size_t>(row) < stations ? row : -1;
}

// What an input box gave back, as narrow text. The unchanged default keeps
// its original bytes, which a round trip through wide text could alter (a
// byte the locale's encoding cannot decode).
std::string InputAnswer(const QString& answer, const QString& defaultWide, const std::string& defaultNarrow) {
  return answer == defaultWide ? defaultNarrow : WideToNarrow(answer);
}

}  // namespace

void TForm1::WriteDefaultStations() { ::WriteDefaultStations(StationFilePath()); }

void TForm1::LoadStations() {
  const QString path = StationFilePath();
  // Only a name where nothing stands is missing: a link to itself or to
  // nowhere is read, and its error shown, not written over with defaults.
  if (!FileNameExists(path)) WriteDefaultStations();
  StationList = LoadStationFile(path);
  StationListLoaded = true;
  RebuildStationBox();
  DeriveStationName();
}

void TForm1::RebuildStationBox() {
  TntListBox1->Reload();
  TntListBox1->setCurrentRow(-1);
}

void TForm1::DeriveStationName() { StationName = ::DeriveStationName(StationList, UrlToPlay, StationName); }

void TForm1::TntListBox1Click() {
  if (SelectedIndex(TntListBox1, StationList.size()) >= 0) TntListBox1->setToolTip(TntListBox1->Name(TntListBox1->currentRow()));
  sSpeedButton9->setEnabled(true);
  sSpeedButton1->setEnabled(true);
}

void TForm1::TntListBox1DblClick() {
  const int index = SelectedIndex(TntListBox1, StationList.size());
  if (index < 0) return;
  UrlToPlay = StationUrlPart(StationList[static_cast<std::size_t>(index)]);
  DeriveStationName();
  if (sbitbtn1->isEnabled()) sBitBtn1Click();
  Settings->WriteString(kSettingsSection, "urltoplay", UrlToPlay);
  sbitbtn3Click();
}

void TForm1::sSpeedButton1Click() { TntListBox1DblClick(); }

void TForm1::sSpeedButton8Click() {
  // Before the list is loaded, saving it would wipe the user's file.
  if (!StationListLoaded) return;
  Dialogs& dialogs = ActiveDialogs();
  const QString name = dialogs.InputBox(QStringLiteral("Radio station name"), QStringLiteral("Name:"), QString());
  const QString url = dialogs.InputBox(QStringLiteral("URL to play"), QStringLiteral("url/ipaddress/pls:"), QString());
  StationList.push_back(WideToNarrow(name) + "|" + WideToNarrow(url));
  SaveSortedStations();
}

void TForm1::Add1Click() { sSpeedButton8Click(); }

void TForm1::Edit1Click() {
  const int index = SelectedIndex(TntListBox1, StationList.size());
  if (index < 0) return;
  // A copy: the list may change while the boxes wait for the user.
  const std::string line = StationList[static_cast<std::size_t>(index)];
  const std::string oldName = StationNamePart(line);
  const std::string oldUrl = StationUrlPart(line);
  const QString oldNameWide = NarrowToWide(oldName);
  const QString oldUrlWide = NarrowToWide(oldUrl);
  Dialogs& dialogs = ActiveDialogs();
  const QString name = dialogs.InputBox(QStringLiteral("Radio station name"), QStringLiteral("Name:"), oldNameWide);
  const QString url = dialogs.InputBox(QStringLiteral("URL to play"), QStringLiteral("url/ipaddress/pls:"), oldUrlWide);
  std::string edited = InputAnswer(name, oldNameWide, oldName) + "|" + InputAnswer(url, oldUrlWide, oldUrl);
  // The station chosen, wherever it is now; gone meanwhile: the edit is added.
  auto at = StationList.begin() + std::min<std::ptrdiff_t>(index, std::ssize(StationList));
  if (at == StationList.end() || *at != line) at = std::find(StationList.begin(), StationList.end(), line);
  if (at != StationList.end())
    *at = std::move(edited);
  else
    StationList.push_back(std::move(edited));
  SaveSortedStations();
}

void TForm1::sSpeedButton9Click() {
  const int index = SelectedIndex(TntListBox1, StationList.size());
  if (index < 0) return;
  const QString name = TntListBox1->Name(index);
  if (!ActiveDialogs().AskYesNo(QString::fromUtf8(kApplicationTitle), name + QStringLiteral("\r\rDelete from list?"),
                                Dialogs::Icon::None)) {
    return;
  }
  StationList.erase(StationList.begin() + index);
  // The box loses the same entry before the save, which may fail.
  RebuildStationBox();
  SaveStationFile(StationFilePath(), StationList);
}

void TForm1::Delete1Click() {
  if (SelectedIndex(TntListBox1, StationList.size()) >= 0) sSpeedButton9Click();
}

void TForm1::Setdefaults1Click() {
  if (!ActiveDialogs().AskYesNo(
          QString::fromUtf8(kApplicationTitle),
          QStringLiteral("WARNING\rThis will replace all your saved radio stations with default ones.\rContinue?"),
          Dialogs::Icon::Warning)) {
    return;
  }
  WriteDefaultStations();
  StationList = LoadStationFile(StationFilePath());
  StationListLoaded = true;
  RebuildStationBox();
  DeriveStationName();
}

void TForm1::SaveSortedStations() {
  // The list is sorted only for this save and keeps that order afterwards;
  // nothing is added while it is sorted, so one sort does it.
  SortStationLines(StationList);
  try {
    SaveStationFile(StationFilePath(), StationList);
  } catch (...) {
    RebuildStationBox();
    throw;
  }
  RebuildStationBox();
}
