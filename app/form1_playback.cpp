// Play, Stop and the window's handling of the stream-opening worker's reports.
#include "form1.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include "stream_title.h"

void TForm1::Beep() {
  ++BeepCount;
  QApplication::beep();
}

void TForm1::sbitbtn3Click() {
  StopReconnect();
  IcyName.clear();
  BitrateText.clear();
  if (UrlToPlay.empty()) {
    JvTrayIcon1->ShowBalloon(QStringLiteral("Info"), QStringLiteral("Select radio station first please."));
    return;
  }
  t->start();
  sSpeedButton3->setEnabled(true);
  sSpeedButton4->setEnabled(true);
  SetInfoText(QString::fromUtf16(kOpeningMediaText));
  if (OpenerThread() != 0)
    Beep();
  else
    opener_->Start(UrlToPlay);
  Playing = true;
  sbitbtn1->setEnabled(true);
  sbitbtn3->setEnabled(false);
  emit PlayerStateChanged();
}

void TForm1::sBitBtn1Click() {
  StopReconnect();
  Reconnect.Reset();
  SetInfoText(QString::fromUtf16(kIdleBanner));
  t->stop();
  sSpeedButton3->setEnabled(false);
  sSpeedButton4->setEnabled(false);
  Playing = false;
  // Cancel before reading the handle: a cancelled worker never stores one,
  // so the stream freed here is the last one there will be.
  opener_->CancelWorker();
  engine_.StreamFree(StreamHandle());
  sbitbtn1->setEnabled(false);
  sbitbtn3->setEnabled(true);
  emit PlayerStateChanged();
}

void TForm1::Play1Click() { sbitbtn3Click(); }
void TForm1::Pause1Click() { sBitBtn1Click(); }

void TForm1::HandlePlayerInfo(const PlayerReport& report) {
  switch (report.code) {
    case kInfoConnecting:
      SetInfoText(QString::fromUtf16(kConnectingText));
      break;
    case kInfoOpenFailed:
      // A station that dropped is tried again; a first open that fails stops.
      if (Reconnecting)
        ScheduleReconnect();
      else
        sBitBtn1Click();
      break;
    case kInfoBuffering:
      SetInfoText(QStringLiteral("\r") + QString::asprintf("buffering... %d%%", report.number));
      break;
    case kInfoStationName:
      IcyName = report.text;
      break;
    case kInfoBitrate:
      BitrateText = report.text;
      break;
    case kInfoSongTitle:
      SetInfoText(QStringLiteral(" ") + DecodeUtf8Strict(report.text));
      break;
    default:
      break;
  }
  CurrentTitle = InfoText();
}
