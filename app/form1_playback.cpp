// Play, Stop and the window's handling of the stream-opening worker's reports.
#include "form1.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <utility>

#include "stream_title.h"

void TForm1::Beep() {
  ++BeepCount;
  QApplication::beep();
}

void TForm1::sbitbtn3Click() {
  StopReconnect();
  std::string icyName = std::exchange(session_.IcyName, std::string());
  std::string bitrateText = std::exchange(session_.BitrateText, std::string());
  if (session_.UrlToPlay.empty()) {
    JvTrayIcon1->ShowBalloon(QStringLiteral("Info"), QStringLiteral("Select radio station first please."));
    return;
  }
  // The worker first: when the system refuses it a thread, nothing of Play
  // has been applied. Its reports wait for the message loop, so they still
  // come after what follows.
  if (OpenerThread() != 0) {
    Beep();
  } else {
    try {
      opener_->Start(session_.UrlToPlay);
    } catch (...) {
      // A stream that still plays keeps its texts.
      session_.IcyName = std::move(icyName);
      session_.BitrateText = std::move(bitrateText);
      throw;
    }
  }
  t->start();
  sSpeedButton3->setEnabled(true);
  sSpeedButton4->setEnabled(true);
  SetInfoText(QString::fromUtf16(kOpeningMediaText));
  session_.SetPhase(PlayerPhase::Opening);
  UpdateRenderTimer();
  sbitbtn1->setEnabled(true);
  sbitbtn3->setEnabled(false);
}

void TForm1::sBitBtn1Click() {
  StopReconnect();
  Reconnect.Reset();
  SetInfoText(QString::fromUtf16(kIdleBanner));
  t->stop();
  sSpeedButton3->setEnabled(false);
  sSpeedButton4->setEnabled(false);
  session_.SetPhase(PlayerPhase::Stopped);
  UpdateRenderTimer();
  // Cancel before reading the handle: a cancelled worker never stores one,
  // so the stream freed here is the last one there will be.
  opener_->CancelWorker();
  engine_.StreamFree(StreamHandle());
  sbitbtn1->setEnabled(false);
  sbitbtn3->setEnabled(true);
}

void TForm1::Play1Click() { sbitbtn3Click(); }
void TForm1::Pause1Click() { sBitBtn1Click(); }

void TForm1::HandlePlayerInfo(const PlayerReport& report) {
  session_.SetPhase(PhaseAfterReport(session_.Phase(), report.code));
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
      session_.IcyName = report.text;
      break;
    case kInfoBitrate:
      session_.BitrateText = report.text;
      break;
    case kInfoSongTitle:
      SetInfoText(QStringLiteral(" ") + DecodeStationText(report.text));
      break;
    default:
      break;
  }
  session_.CurrentTitle = InfoText();
}
