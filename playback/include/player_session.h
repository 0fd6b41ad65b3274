// The player's state without a window: what plays, what the listener hears
// and what the status tick has already announced. The main window owns one
// and drives it from Play, Stop, the worker's reports and the status tick.
//
// The texts and flags are plain values: whoever changes them owns the rule
// for it (the window's handlers). The phase is the one value with a rule of
// its own: it changes only through SetPhase, which tells the listener.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

enum class PlayerPhase {
  Stopped,             // at start and after Stop
  Opening,             // Play started a worker (or waits for a running one)
  Buffering,           // the worker fills the buffer, or a playing stream ran dry
  Playing,             // the engine plays the stream
  WaitingToReconnect,  // the stream dropped; the next attempt is scheduled
};

const char* PhaseName(PlayerPhase phase);

class PlayerSession {
 public:
  PlayerPhase Phase() const { return phase_; }
  // Every phase but Stopped counts as playing: Play sets it, only Stop
  // clears it (a drop and its reconnect keep it).
  bool Playing() const { return phase_ != PlayerPhase::Stopped; }
  // The one setter of the phase. The listener runs after the change, and
  // only when the phase really changed.
  void SetPhase(PlayerPhase phase);
  void SetPhaseListener(std::function<void(PlayerPhase from, PlayerPhase to)> listener);

  bool Muted = false;         // starts clear, never stored
  QString CurrentTitle;       // mirror of the info text
  QString LastNotifiedTitle;  // the status tick's change detector; never reset
  QString FavoriteCandidate;  // the title last added to favorites
  // The current station, narrow text.
  std::string UrlToPlay;
  std::string StationName;
  std::string IcyName;      // the "icy-name:" header as sent
  std::string BitrateText;  // "bitrate: " and the "icy-br:" header as sent

 private:
  PlayerPhase phase_ = PlayerPhase::Stopped;
  std::function<void(PlayerPhase, PlayerPhase)> listener_;
};

// The phase after a report of the worker: connecting and buffering move an
// open along; a report that arrives after Stop never makes the player play
// again. Other codes leave the phase as it is.
PlayerPhase PhaseAfterReport(PlayerPhase now, int reportCode);

// ---------------------------------------------------------------- the status tick's decisions

// The change actions run once per new text, and only while playing.
bool TitleChanged(bool playing, const QString& currentTitle, const QString& lastNotifiedTitle);

// A connecting or buffering report, which gets a balloon but no history
// line. Only ASCII letters are folded: a status text is plain ASCII, and a
// title with "BUFFERING" in capitals counts as well.
bool IsStatusText(const QString& text);

// The info text that replaces one too short to show (under 5 characters)
// while the station list has entries: two spaces and the favorite
// candidate. Empty when the info text stays.
QString ShortTitleFiller(const QString& infoText, int stationCount, const QString& favoriteCandidate);

// Track-bar position 0 (the top) is full volume, 10000 silence.
inline constexpr int kMaxVolumePosition = 10000;
// The engine's stream volume (0 to 10000) for a track-bar position.
uint32_t EngineVolume(int position, bool muted);
// The volume label: 100 minus position/100 rounded down, and "%".
QString VolumeLabel(int position);

// ---------------------------------------------------------------- drop detection

// Whether the tick looks at the stream at all: only while playing, with no
// reconnect pending, no worker opening and a stream there.
bool WatchesForDrop(bool playing, bool reconnectPending, bool workerRunning, uint32_t streamHandle);

enum class StreamVerdict {
  Playing,  // it plays: a reconnect succeeded, the steady time counts
  Waiting,  // stalled or paused: the engine's stall time-out ends it if need be
  Dropped,  // it ended by itself: reconnect, when that is on
};
// What the engine's activity state (ENGINE_ACTIVE_*) of a watched stream means.
StreamVerdict JudgeStream(uint32_t activeState);
