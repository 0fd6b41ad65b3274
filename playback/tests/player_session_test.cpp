/*
 * Checks the phase rules of PlayerSession and the free decision functions beside it, with no
 * window, engine or thread. Most tests are tables: each row holds the inputs and the expected
 * answer, a loop runs them all, and the text streamed after an expectation names the row that
 * failed. Rows sit on both sides of a limit where there is one, so moving a limit by one breaks a
 * row. EXPECT is used throughout, so one bad row does not hide the ones after it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio_engine.h"
#include "player_reports.h"
#include "player_session.h"
#include "qstring_print.h"

namespace {

using Change = std::pair<PlayerPhase, PlayerPhase>;

TEST(PlayerSession, SetPhaseTellsTheListenerOncePerRealChange) {
  PlayerSession session;
  std::vector<Change> heard;
  session.SetPhaseListener([&](PlayerPhase from, PlayerPhase to) {
    // The listener sees the new phase already in place.
    EXPECT_EQ(session.Phase(), to);
    heard.emplace_back(from, to);
  });
  // A fresh session is stopped, which is why the first SetPhase below must stay silent.
  EXPECT_EQ(session.Phase(), PlayerPhase::Stopped);
  session.SetPhase(PlayerPhase::Stopped);  // Stop while stopped
  session.SetPhase(PlayerPhase::Opening);
  session.SetPhase(PlayerPhase::Opening);  // Play while a worker still opens
  session.SetPhase(PlayerPhase::Buffering);
  session.SetPhase(PlayerPhase::Playing);
  session.SetPhase(PlayerPhase::WaitingToReconnect);
  session.SetPhase(PlayerPhase::Stopped);
  // Seven calls but five entries: the two that repeat the current phase are not heard. Each entry
  // starts where the one before it ended, so a wrong `from` would show as well.
  const std::vector<Change> expected = {
      {PlayerPhase::Stopped, PlayerPhase::Opening},
      {PlayerPhase::Opening, PlayerPhase::Buffering},
      {PlayerPhase::Buffering, PlayerPhase::Playing},
      {PlayerPhase::Playing, PlayerPhase::WaitingToReconnect},
      {PlayerPhase::WaitingToReconnect, PlayerPhase::Stopped},
  };
  EXPECT_EQ(heard, expected);
}

TEST(PlayerSession, EveryPhaseButStoppedCountsAsPlaying) {
  const std::pair<PlayerPhase, bool> cases[] = {
      {PlayerPhase::Stopped, false},   {PlayerPhase::Opening, true},
      {PlayerPhase::Buffering, true},  {PlayerPhase::Playing, true},
      {PlayerPhase::WaitingToReconnect, true},
  };
  PlayerSession session;
  // One session walks through all the phases, so Playing() has to follow the current phase and not
  // remember an earlier one.
  for (const auto& [phase, playing] : cases) {
    session.SetPhase(phase);
    EXPECT_EQ(session.Playing(), playing) << PhaseName(phase);
  }
}

TEST(PhaseAfterReport, MovesAnOpenAlongAndNeverRestartsAStoppedPlayer) {
  struct Case {
    PlayerPhase now;
    int code;
    PlayerPhase next;
  };
  // Only the connecting and buffering codes move a phase. The rows with other codes, including the
  // unknown 99, must give back the phase they started from.
  const Case cases[] = {
      {PlayerPhase::Opening, kInfoConnecting, PlayerPhase::Opening},
      {PlayerPhase::Opening, kInfoBuffering, PlayerPhase::Buffering},
      {PlayerPhase::Buffering, kInfoBuffering, PlayerPhase::Buffering},
      {PlayerPhase::Buffering, kInfoStationName, PlayerPhase::Buffering},
      {PlayerPhase::Buffering, kInfoSongTitle, PlayerPhase::Buffering},
      {PlayerPhase::Playing, kInfoSongTitle, PlayerPhase::Playing},
      // A reconnect's worker starts over from connecting.
      {PlayerPhase::Playing, kInfoConnecting, PlayerPhase::Opening},
      // The window decides what a failed open means.
      {PlayerPhase::Opening, kInfoOpenFailed, PlayerPhase::Opening},
      // Late reports after Stop.
      {PlayerPhase::Stopped, kInfoConnecting, PlayerPhase::Stopped},
      {PlayerPhase::Stopped, kInfoBuffering, PlayerPhase::Stopped},
      {PlayerPhase::Stopped, kInfoSongTitle, PlayerPhase::Stopped},
      {PlayerPhase::Opening, 99, PlayerPhase::Opening},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhaseAfterReport(c.now, c.code), c.next) << PhaseName(c.now) << " + report " << c.code;
  }
}

TEST(StatusTick, AChangeCountsOnlyWhilePlayingAndComparesExactly) {
  struct Case {
    bool playing;
    const char* current;
    const char* last;
    bool changed;
  };
  // The current title comes first, then the one last notified. The row with a trailing space shows
  // that nothing is trimmed before comparing, and the last two rows that a stopped player reports
  // no change even when the titles differ.
  const Case cases[] = {
      {true, " Song", "", true},
      {true, " Song", " Song", false},
      {true, " song", " Song", true},  // case counts
      {true, " Song", " Song ", true},
      {true, "", "", false},
      {false, " Song", "", false},
      {false, " Song", " Song", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleChanged(c.playing, QString::fromUtf8(c.current), QString::fromUtf8(c.last)), c.changed)
        << c.playing << " '" << c.current << "' after '" << c.last << "'";
  }
}

TEST(StatusTick, StatusTextsAreTheConnectingAndBufferingReportsInAnyAsciiCase) {
  // The words are looked for anywhere in the text, so " Re-Connecting People" counts as a status
  // although it reads like a title, while " Connect" lacks the ending and does not.
  const std::pair<QString, bool> cases[] = {
      {QString::fromUtf16(kConnectingText), true},
      {QStringLiteral("\rbuffering... 42%"), true},
      {QStringLiteral(" BUFFERING live"), true},
      {QStringLiteral(" Re-Connecting People"), true},
      {QStringLiteral(" Hello"), false},
      {QStringLiteral(" Connect"), false},
      {QString::fromUtf16(kOpeningMediaText), false},
      {QString::fromUtf16(kIdleBanner), false},
      {QString(), false},
      // Full-width letters are not ASCII and are not folded.
      {QString::fromUtf8("\xef\xbc\xa2UFFERING"), false},
  };
  // Converted to a standard string so that a failure prints the text readably.
  for (const auto& [text, status] : cases) EXPECT_EQ(IsStatusText(text), status) << text.toStdString();
}

TEST(StatusTick, ATextUnderFiveCharactersGivesWayToTheFavoriteCandidate) {
  struct Case {
    const char* info;
    int stations;
    const char* candidate;
    const char* filler;  // empty: the text stays
  };
  // The filler is two spaces plus the candidate, and " Fav" brings its own, hence three in front.
  // An empty candidate still gives two spaces, which differs from the empty answer that keeps the
  // text. " abc" and " abcd" sit on either side of the five-character limit.
  const Case cases[] = {
      {" abc", 3, " Fav", "   Fav"},
      {"", 1, " Fav", "   Fav"},
      {" abc", 1, "", "  "},  // nothing ever added to favorites
      {" abcd", 1, " Fav", ""},
      {" abc", 0, " Fav", ""},  // an empty station list keeps the text
      {" Long title", 5, " Fav", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortTitleFiller(QString::fromUtf8(c.info), c.stations, QString::fromUtf8(c.candidate)),
              QString::fromUtf8(c.filler))
        << "'" << c.info << "', " << c.stations << " stations";
  }
}

TEST(StatusTick, VolumeFromTheTrackBarPosition) {
  struct Case {
    int position;
    const char* label;
    uint32_t volume;
  };
  // Label and volume round differently: position 99 still shows 100% because 99 / 100 is 0, yet
  // its volume is already 10000 - 99 = 9901. At 9999 the label is 1% and the volume 1; only 10000
  // brings both to zero.
  const Case cases[] = {
      {0, "100%", 10000}, {99, "100%", 9901}, {100, "99%", 9900},
      {5000, "50%", 5000}, {9999, "1%", 1},   {10000, "0%", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VolumeLabel(c.position), QString::fromUtf8(c.label)) << c.position;
    EXPECT_EQ(EngineVolume(c.position, false), c.volume) << c.position;
    // Muting wins at every position, full volume included.
    EXPECT_EQ(EngineVolume(c.position, true), 0u) << c.position;
  }
}

TEST(DropDetection, WatchesOnlyAStreamThatShouldPlayOnItsOwn) {
  struct Case {
    bool playing, reconnectPending, workerRunning;
    uint32_t handle;
    bool watches;
  };
  // The first row is the one combination that is watched. Each row after it changes a single
  // input, so every condition is shown to be enough on its own to stop the watching.
  const Case cases[] = {
      {true, false, false, 7, true},
      {false, false, false, 7, false},  // stopped
      {true, true, false, 7, false},    // an attempt is already scheduled
      {true, false, true, 7, false},    // a worker is still opening
      {true, false, false, 0, false},   // no stream yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WatchesForDrop(c.playing, c.reconnectPending, c.workerRunning, c.handle), c.watches)
        << c.playing << c.reconnectPending << c.workerRunning << " " << c.handle;
  }
}

TEST(DropDetection, OnlyAStoppedStreamHasDropped) {
  // A stalled or paused stream may still go on, so neither may be taken for a drop; the plain 3
  // goes through the default branch of JudgeStream.
  const std::pair<uint32_t, StreamVerdict> cases[] = {
      {ENGINE_ACTIVE_STOPPED, StreamVerdict::Dropped},
      {ENGINE_ACTIVE_PLAYING, StreamVerdict::Playing},
      {ENGINE_ACTIVE_STALLED, StreamVerdict::Waiting},
      {3, StreamVerdict::Waiting},  // paused
  };
  for (const auto& [state, verdict] : cases) EXPECT_EQ(JudgeStream(state), verdict) << state;
}

}  // namespace
