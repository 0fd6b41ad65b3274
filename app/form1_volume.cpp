// Volume, mute, the status tick, the station information box and the web
// search.
//
// The mute controls only flip Muted (the mute button also swaps its glyph);
// StatusTick, running while playing, shows the state everywhere else and
// gives the engine its volume.
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "form1.h"

#include "glyphs.h"
#include "narrow_text.h"
#include "web_search.h"

namespace {

// Track-bar position 0 is at the top and means full volume.
constexpr int kMaxVolume = 10000;

QString VolumeLabel(int position) { return QString::number(100 - position / 100) + QLatin1Char('%'); }

// Only ASCII letters are folded: a status text is plain ASCII, and a title
// with "BUFFERING" in capitals must match as well.
bool IsStatusText(const QString& text) {
  QString lower = text;
  for (QChar& c : lower) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return lower.contains(QLatin1String("buffering")) || lower.contains(QLatin1String("connecting"));
}

}  // namespace

void TForm1::tTimer() { StatusTick(); }

void TForm1::StatusTick() {
  // Mirror the mute state, every tick.
  sPanel2->setVisible(!Muted);
  Image1->setVisible(Muted);
  sTrackBar1->setEnabled(!Muted);
  engine_.SetConfig(ENGINE_CONFIG_STREAM_VOLUME,
                    static_cast<uint32_t>(Muted ? 0 : kMaxVolume - sTrackBar1->value()));
  JvTrayIcon1->SetImageIndex(Muted ? 1 : 0);
  Mute1->setChecked(Muted);
  Mute1CheckShown = Muted;

  // Change actions, once per new text. An error here (the history file, for
  // one) goes to the error box; the title is not retried.
  if (Playing && CurrentTitle != LastNotifiedTitle) {
    LastNotifiedTitle = CurrentTitle;
    if (sCheckBox2->isChecked()) {
      if (!IsStatusText(CurrentTitle)) AppendHistoryLine(CurrentTitle);
      if (ReconnectBalloonWanted(CurrentTitle)) JvTrayIcon1->ShowBalloon(NarrowToWide(StationName), CurrentTitle);
    }
    if (Muted && sCheckBox4->isChecked()) {
      // The glyph stays; the next tick brings the rest back.
      if (FavoritesContain(CurrentTitle)) Muted = false;
    }
  }

  if (!Playing) return;
  CheckForDrop();
  // Keep the info text and the tray hint. This is cosmetic: a failure must
  // not put an error box up ten times a second, so it is dropped and the
  // next tick tries again.
  try {
    if (InfoText().size() < 5 && TntListBox1->count() > 0) SetInfoText(QStringLiteral("  ") + FavoriteCandidate);
    CurrentTitle = InfoText();
    if (TntListBox1->count() > 0)
      JvTrayIcon1->SetHint(NarrowToWide(StationName) + QLatin1Char('\r') + CurrentTitle);
  } catch (...) {
  }
}

void TForm1::sTrackBar1Change() {
  const int position = sTrackBar1->value();
  sPanel2->setText(VolumeLabel(position));
  // Muted or not: the track bar is disabled while muted, and the next tick
  // silences the engine again.
  engine_.SetConfig(ENGINE_CONFIG_STREAM_VOLUME, static_cast<uint32_t>(kMaxVolume - position));
  // No store before FormCreate and after FormClose.
  if (Settings) Settings->WriteInteger(kSettingsSection, "volume", position);
}

void TForm1::sSpeedButton4Click() {
  Muted = !Muted;
  sSpeedButton4->setIcon(GlyphIconOf(Muted ? *Image5 : *Image4));
}

void TForm1::Mute1Click() {
  Muted = !Muted;
  // A checkable menu item ticks itself when clicked; the tick decides.
  Mute1->setChecked(Mute1CheckShown);
}

void TForm1::sPanel2Click() { sSpeedButton4Click(); }
void TForm1::Image1Click() { sSpeedButton4Click(); }

void TForm1::sPanel4Click() {
  if (IcyName.empty()) return;
  ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle),
                          NarrowToWide(IcyName) + QStringLiteral("\r\n") + NarrowToWide(BitrateText),
                          Dialogs::Icon::Information);
}

void TForm1::InfoPanelClick() { sPanel4Click(); }

void TForm1::sSpeedButton7Click() { OpenWebSearch(CurrentTitle); }

void TForm1::OpenWebSearch(const QString& text) {
  // Like every text setting, read with an empty default; empty means ours.
  QString address;
  if (Settings) address = NarrowToWide(Settings->ReadString(kSettingsSection, kSearchUrlKey, ""));
  const QUrl url = WebSearchUrl(address, text);
  if (OpenUrlHook)
    OpenUrlHook(url);
  else
    QDesktopServices::openUrl(url);
}
