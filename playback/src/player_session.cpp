/*
 * Keeps the player's phase and makes the small decisions around playback. SetPhase stores the
 * phase and passes real changes on to the listener; the free functions read no shared state and
 * turn their arguments into a next phase, a text, a volume or a verdict. PhaseAfterReport changes
 * nothing itself: its answer takes effect only when passed to SetPhase.
 */
#include "player_session.h"

#include <utility>

#include "audio_engine.h"
#include "player_reports.h"

const char* PhaseName(PlayerPhase phase) {
  switch (phase) {
    case PlayerPhase::Stopped:
      return "stopped";
    case PlayerPhase::Opening:
      return "opening";
    case PlayerPhase::Buffering:
      return "buffering";
    case PlayerPhase::Playing:
      return "playing";
    case PlayerPhase::WaitingToReconnect:
      return "waiting to reconnect";
  }
  return "?";
}

void PlayerSession::SetPhase(PlayerPhase phase) {
  if (phase == phase_) return;
  // Stored before the listener runs, so a listener that reads the session, or calls SetPhase
  // again, works from the new phase.
  const PlayerPhase from = std::exchange(phase_, phase);
  if (listener_) listener_(from, phase);
}

void PlayerSession::SetPhaseListener(std::function<void(PlayerPhase, PlayerPhase)> listener) {
  listener_ = std::move(listener);
}

PlayerPhase PhaseAfterReport(PlayerPhase now, int reportCode) {
  if (now == PlayerPhase::Stopped) return now;
  switch (reportCode) {
    case kInfoConnecting:
      return PlayerPhase::Opening;
    case kInfoBuffering:
      return PlayerPhase::Buffering;
    default:
      return now;
  }
}

bool TitleChanged(bool playing, const QString& currentTitle, const QString& lastNotifiedTitle) {
  return playing && currentTitle != lastNotifiedTitle;
}

bool IsStatusText(const QString& text) {
  QString lower = text;
  for (QChar& c : lower) {
    // Folds A to Z alone, so the match does not depend on the locale.
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return lower.contains(QLatin1String("buffering")) || lower.contains(QLatin1String("connecting"));
}

QString ShortTitleFiller(const QString& infoText, int stationCount, const QString& favoriteCandidate) {
  // Empty means the text stays. With one station or more, " abc" (4 characters) gives way and "
  // abcd" (5) does not.
  if (infoText.size() >= 5 || stationCount <= 0) return {};
  return QStringLiteral("  ") + favoriteCandidate;
}

uint32_t EngineVolume(int position, bool muted) {
  // The scale runs backwards: position 0 is loudest and kMaxVolumePosition is silent. A larger
  // position would wrap to a huge unsigned volume.
  return muted ? 0 : static_cast<uint32_t>(kMaxVolumePosition - position);
}

// Whole division: positions 0 to 99 all show 100%, and 9999 shows 1% (100 - 99).
QString VolumeLabel(int position) { return QString::number(100 - position / 100) + QLatin1Char('%'); }

bool WatchesForDrop(bool playing, bool reconnectPending, bool workerRunning, uint32_t streamHandle) {
  return playing && !reconnectPending && !workerRunning && streamHandle != 0;
}

StreamVerdict JudgeStream(uint32_t activeState) {
  switch (activeState) {
    case ENGINE_ACTIVE_PLAYING:
      return StreamVerdict::Playing;
    case ENGINE_ACTIVE_STOPPED:
      return StreamVerdict::Dropped;
    default:
      return StreamVerdict::Waiting;
  }
}
