// Reconnect after a drop: a station that closes, loses its network or
// stalls past the engine's time-out while the user still listens is opened
// again through Play, so the info text, balloons and history behave as on
// a first start.
#include <QTimer>

#include "form1.h"

bool TForm1::ReconnectEnabled() {
  // Read where it is used, like every option; no store, no reconnect.
  return Settings && Settings->ReadBool(kSettingsSection, kReconnectKey, true);
}

void TForm1::CheckForDrop() {
  const uint32_t handle = StreamHandle();
  if (!WatchesForDrop(session_.Playing(), ReconnectTimer->isActive(), OpenerThread() != 0, handle)) return;
  const StreamVerdict verdict = JudgeStream(engine_.ChannelIsActive(handle));
  if (verdict == StreamVerdict::Playing) {
    session_.SetPhase(PlayerPhase::Playing);
    Reconnecting = false;
    if (!stablePlay_.isValid()) stablePlay_.start();
    if (stablePlay_.elapsed() >= ReconnectStableMs) Reconnect.Reset();
    return;
  }
  stablePlay_.invalidate();
  // A stalled stream is still waited for: the engine's stall time-out ends it.
  if (verdict == StreamVerdict::Waiting) session_.SetPhase(PlayerPhase::Buffering);
  if (verdict != StreamVerdict::Dropped || !ReconnectEnabled()) return;
  ScheduleReconnect();
}

void TForm1::ScheduleReconnect() {
  if (session_.Playing()) session_.SetPhase(PlayerPhase::WaitingToReconnect);
  Reconnecting = true;
  stablePlay_.invalidate();
  SetInfoText(QString::fromUtf16(kConnectingText));
  ReconnectTimer->start(Reconnect.NextDelayMs());
}

void TForm1::ReconnectTimerTimer() {
  if (!session_.Playing()) return;
  sbitbtn3Click();
  Reconnecting = true;
}

void TForm1::StopReconnect() {
  ReconnectTimer->stop();
  Reconnecting = false;
  stablePlay_.invalidate();
}
