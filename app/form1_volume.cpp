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
#include "utf8_text.h"
#include "web_search.h"

void TForm1::tTimer() { StatusTick(); }

void TForm1::StatusTick() {
  // Mirror the mute state, every tick.
  sPanel2->setVisible(!session_.Muted);
  Image1->setVisible(session_.Muted);
  sTrackBar1->setEnabled(!session_.Muted);
  engine_.SetConfig(ENGINE_CONFIG_STREAM_VOLUME, EngineVolume(sTrackBar1->value(), session_.Muted));
  JvTrayIcon1->SetImageIndex(session_.Muted ? 1 : 0);
  Mute1->setChecked(session_.Muted);
  Mute1CheckShown = session_.Muted;

  // Change actions, once per new text. An error here (the history file, for
  // one) goes to the error box; the title is not retried.
  if (TitleChanged(session_.Playing(), session_.CurrentTitle, session_.LastNotifiedTitle)) {
    session_.LastNotifiedTitle = session_.CurrentTitle;
    if (sCheckBox2->isChecked()) {
      if (!IsStatusText(session_.CurrentTitle)) AppendHistoryLine(session_.CurrentTitle);
      if (ReconnectBalloonWanted(session_.CurrentTitle))
        JvTrayIcon1->ShowBalloon(NarrowToWide(session_.StationName), session_.CurrentTitle);
    }
    if (session_.Muted && sCheckBox4->isChecked()) {
      // The glyph stays; the next tick brings the rest back.
      if (FavoritesContain(session_.CurrentTitle)) session_.Muted = false;
    }
  }

  if (!session_.Playing()) return;
  CheckForDrop();
  // Keep the info text and the tray hint. This is cosmetic: a failure must
  // not put an error box up ten times a second, so it is dropped and the
  // next tick tries again.
  try {
    const QString filler = ShortTitleFiller(InfoText(), TntListBox1->count(), session_.FavoriteCandidate);
    if (!filler.isEmpty()) SetInfoText(filler);
    session_.CurrentTitle = InfoText();
    if (TntListBox1->count() > 0)
      JvTrayIcon1->SetHint(NarrowToWide(session_.StationName) + QLatin1Char('\r') + session_.CurrentTitle);
  } catch (...) {
  }
}

void TForm1::sTrackBar1Change() {
  const int position = sTrackBar1->value();
  sPanel2->setText(VolumeLabel(position));
  // Muted or not: the track bar is disabled while muted, and the next tick
  // silences the engine again.
  engine_.SetConfig(ENGINE_CONFIG_STREAM_VOLUME, EngineVolume(position, false));
  // No store before FormCreate and after FormClose.
  if (Settings) Settings->WriteInteger(kSettingsSection, "volume", position);
}

void TForm1::sSpeedButton4Click() {
  session_.Muted = !session_.Muted;
  sSpeedButton4->setIcon(GlyphIconOf(session_.Muted ? *Image5 : *Image4));
}

void TForm1::Mute1Click() {
  session_.Muted = !session_.Muted;
  // A checkable menu item ticks itself when clicked; the tick decides.
  Mute1->setChecked(Mute1CheckShown);
}

void TForm1::sPanel2Click() { sSpeedButton4Click(); }
void TForm1::Image1Click() { sSpeedButton4Click(); }

void TForm1::sPanel4Click() {
  if (session_.IcyName.empty()) return;
  ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle),
                          DecodeStationText(session_.IcyName) + QStringLiteral("\r\n") + DecodeStationText(session_.BitrateText),
                          Dialogs::Icon::Information);
}

void TForm1::InfoPanelClick() { sPanel4Click(); }

void TForm1::sSpeedButton7Click() { OpenWebSearch(session_.CurrentTitle); }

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
