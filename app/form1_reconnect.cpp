// Reconnect after a drop: a station that closes, loses its network or
// stalls past the engine's time-out while the user still listens is opened
// again through Play, so the info text and history behave as on a first
// start. The balloons do not: a reconnect shows one "connecting..." and
// then the title, not every buffering step of every attempt.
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
    endedStream_ = 0;
    if (!stablePlay_.isValid()) stablePlay_.start();
    if (stablePlay_.elapsed() >= ReconnectStableMs) Reconnect.Reset();
    return;
  }
  stablePlay_.invalidate();
  // A stalled stream is still waited for: the engine's stall time-out ends it.
  if (state != ENGINE_ACTIVE_STOPPED || endedStream_ == handle) return;
  // Decided once per ended stream: a setting that cannot be read shows its
  // error once, not at every tick.
  endedStream_ = handle;
  if (!ReconnectEnabled()) return;
  ScheduleReconnect();
}

void TForm1::ScheduleReconnect() {
  Reconnecting = true;
  stablePlay_.invalidate();
  if (reconnectBalloons_ == ReconnectBalloons::All) reconnectBalloons_ = ReconnectBalloons::FirstStatus;
  SetInfoText(QString::fromUtf16(kConnectingText));
  ReconnectTimer->start(Reconnect.NextDelayMs());
}

void TForm1::ReconnectTimerTimer() {
  if (!Playing) return;
  // Play starts over as for the user's Play, but this is still the same
  // reconnect as far as the balloons go.
  const ReconnectBalloons balloons = reconnectBalloons_;
  sbitbtn3Click();
  reconnectBalloons_ = balloons;
  Reconnecting = true;
}

void TForm1::StopReconnect() {
  ReconnectTimer->stop();
  Reconnecting = false;
  endedStream_ = 0;
  reconnectBalloons_ = ReconnectBalloons::All;
  stablePlay_.invalidate();
}

bool TForm1::ReconnectBalloonWanted(const QString& text) {
  // Status reports begin with a line break; anything else (the title) ends
  // the reconnect's quiet.
  const bool status = text.startsWith(QLatin1Char('\r'));
  switch (reconnectBalloons_) {
    case ReconnectBalloons::All:
      return true;
    case ReconnectBalloons::FirstStatus:
      reconnectBalloons_ = status ? ReconnectBalloons::Quiet : ReconnectBalloons::All;
      return true;
    case ReconnectBalloons::Quiet:
      if (status) return false;
      reconnectBalloons_ = ReconnectBalloons::All;
      return true;
  }
  return true;
}
