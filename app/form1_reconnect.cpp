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
  if (!Playing || ReconnectTimer->isActive() || OpenerThread() != 0) return;
  const uint32_t handle = StreamHandle();
  if (handle == 0) return;
  const uint32_t state = engine_.ChannelIsActive(handle);
  if (state == ENGINE_ACTIVE_PLAYING) {
    Reconnecting = false;
    if (!stablePlay_.isValid()) stablePlay_.start();
    if (stablePlay_.elapsed() >= ReconnectStableMs) Reconnect.Reset();
    return;
  }
  stablePlay_.invalidate();
  // A stalled stream is still waited for: the engine's stall time-out ends it.
  if (state != ENGINE_ACTIVE_STOPPED || !ReconnectEnabled()) return;
  ScheduleReconnect();
}

void TForm1::ScheduleReconnect() {
  Reconnecting = true;
  stablePlay_.invalidate();
  SetInfoText(QString::fromUtf16(kConnectingText));
  ReconnectTimer->start(Reconnect.NextDelayMs());
}

void TForm1::ReconnectTimerTimer() {
  if (!Playing) return;
  sbitbtn3Click();
  Reconnecting = true;
}

void TForm1::StopReconnect() {
  ReconnectTimer->stop();
  Reconnecting = false;
  stablePlay_.invalidate();
}
