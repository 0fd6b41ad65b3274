// The reports by which the stream-opening worker and the metadata callback
// tell the main window what happens, and the texts the window shows for them.
#pragma once

#include <cstdint>
#include <string>

// The private window message number the reports travel under.
inline constexpr unsigned WM_PLAYER_INFO = 0x465;

enum PlayerInfoCode : int {
  kInfoConnecting = 0,   // number 0
  kInfoOpenFailed = 1,   // number: the engine's error code
  kInfoBuffering = 2,    // number: buffer fill in percent (low 32 bits of a signed 64-bit division)
  kInfoStationName = 3,  // text: the value after "icy-name:"
  kInfoBitrate = 4,      // text: "bitrate: " and the value after "icy-br:"
  kInfoSongTitle = 7,    // text: the title as the stream sent it (UTF-8)
};

struct PlayerReport {
  uint32_t generation = 0;  // the worker that sent it; 0 never names a worker
  int code = 0;
  int32_t number = 0;
  std::string text;  // narrow bytes, a copy owned by the report
};

// Implemented by the main window. Called on the user-interface thread only.
class PlayerReportSink {
 public:
  virtual ~PlayerReportSink() = default;
  virtual void HandlePlayerInfo(const PlayerReport& report) = 0;
};

// Texts the window shows.
inline constexpr const char16_t* kIdleBanner = u"\r\n...::( Sorvela Radio Player )::...";
inline constexpr const char16_t* kOpeningMediaText = u"\r\nOpening media . . .";
inline constexpr const char16_t* kConnectingText = u"\rconnecting...";
