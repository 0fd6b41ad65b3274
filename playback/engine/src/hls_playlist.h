// HTTP Live Streaming playlists: the multivariant playlist (the variants
// of a station and their audio renditions) and the media playlist (the
// segments), parsed from their text, and the choice of a variant. Pure: no
// network, so a hostile playlist can be tried on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Larger playlists are refused: a live window of a radio station is a few
// KiB, and a server that lies must not make the engine hold its junk.
inline constexpr std::size_t kMaxHlsPlaylistBytes = 1024 * 1024;

enum class HlsKind { kNone, kMedia, kMultivariant };

// "#EXTM3U" first, then #EXT-X-STREAM-INF (multivariant) or
// #EXT-X-TARGETDURATION (media) anywhere.
HlsKind HlsKindOf(std::string_view body);

struct HlsByteRange {
  bool present = false;
  uint64_t length = 0;
  uint64_t offset = 0;
};

struct HlsKey {
  enum class Method { kNone, kAes128, kUnsupported } method = Method::kNone;
  std::string uri;  // absolute
  bool hasIv = false;
  std::array<uint8_t, 16> iv{};
  std::string methodName;  // as written, for the error text
};

struct HlsSegment {
  uint64_t sequence = 0;
  double duration = 0;    // seconds, from #EXTINF
  std::string title;      // #EXTINF's text after the comma, as sent
  std::string uri;        // absolute
  HlsByteRange range;
  bool discontinuity = false;  // decoding restarts before this segment
  HlsKey key;
  std::string mapUri;  // #EXT-X-MAP's (fragmented MP4 init), absolute; empty: none
  HlsByteRange mapRange;
};

struct HlsMediaPlaylist {
  double targetDuration = 0;
  uint64_t mediaSequence = 0;
  bool endList = false;
  std::string title;  // #EXT-X-SESSION-DATA with a title, when given here
  std::vector<HlsSegment> segments;
};

struct HlsVariant {
  uint64_t bandwidth = 0;
  std::string codecs;      // as written ("mp4a.40.2,avc1.4d401f")
  std::string audioGroup;  // AUDIO=
  bool hasVideo = false;   // RESOLUTION, or a video codec in CODECS
  std::string uri;         // absolute
};

struct HlsRendition {
  std::string groupId;
  std::string name;
  std::string language;
  bool isDefault = false;
  std::string uri;  // absolute; empty: the audio is in the variant's own segments
};

struct HlsMultivariant {
  std::vector<HlsVariant> variants;
  std::vector<HlsRendition> audio;  // #EXT-X-MEDIA TYPE=AUDIO
  std::string title;                // #EXT-X-SESSION-DATA com.apple.hls.title (or *.title)
};

// False with *error in words when the text is no usable playlist of that
// kind (no segment URI at all is fine for a live media playlist that has
// not started yet). Relative URIs are resolved against `baseUrl`; only
// http and https ones are kept.
bool ParseHlsMedia(std::string_view body, std::string_view baseUrl, HlsMediaPlaylist* out, std::string* error);
bool ParseHlsMultivariant(std::string_view body, std::string_view baseUrl, HlsMultivariant* out, std::string* error);

struct HlsChoice {
  std::string uri;            // the media playlist to play
  const HlsVariant* variant = nullptr;
  const HlsRendition* audio = nullptr;  // when the audio comes from a rendition
};
// The variant with the highest BANDWIDTH at or below `maxBandwidth` (0: no
// limit), or the lowest when none is that low. Audio-only variants are
// preferred; when every variant carries video, the chosen variant's audio
// rendition (its group's DEFAULT=YES one, else its first with a URI) is
// played instead, or the variant itself when its group has no URI.
bool ChooseHlsVariant(const HlsMultivariant& list, uint64_t maxBandwidth, HlsChoice* out);

// The index of the segment to start a live playlist at: the latest one
// that starts at least three target durations before the playlist's end
// (the first segment when the playlist is shorter than that, or ended).
std::size_t HlsLiveStart(const HlsMediaPlaylist& playlist);

// "title" and "artist" out of an #EXTINF text that carries them as
// attributes (title="A",artist="B"), else the text itself, trimmed.
std::string HlsExtinfTitle(std::string_view text);

}  // namespace engine
