// .pls and .m3u playlists as radio stations serve them: detection from
// the response, and parsing into the stream URLs to try in order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr std::size_t kMaxPlaylistBytes = 64 * 1024;
// A playlist may point to a playlist, and so on, this many levels deep.
inline constexpr int kMaxPlaylistDepth = 3;

enum class PlaylistKind { kNone, kPls, kM3u, kHls };

// Content types that stand for a playlist (lower-cased, no parameters).
PlaylistKind PlaylistKindFromContentType(std::string_view contentType);
// From the URL path's extension (.pls, .m3u, .m3u8), any case.
PlaylistKind PlaylistKindFromUrl(std::string_view url);
// From the first bytes of the body ("[playlist]", "#EXTM3U", "#EXT-X-").
PlaylistKind SniffPlaylist(std::string_view bodyStart);

// Whether a response is a playlist. The body's own start wins; then the
// content type; the URL's extension counts only when the content type
// does not say audio; a text/ body that starts with an http(s) URL line
// is taken for an m3u without header.
PlaylistKind DetectPlaylist(std::string_view contentType, std::string_view url, std::string_view bodyStart);

struct PlaylistEntries {
  int error = 0;  // ENGINE_OK, ENGINE_ERROR_PLAYLIST (empty, too large) or ENGINE_ERROR_HLS
  std::vector<std::string> urls;  // absolute http/https URLs, in playlist order
};

// Parses a whole playlist body. `kind` is what DetectPlaylist said (the
// body's own markers win over it). Relative entries are resolved against
// `baseUrl`; entries other than http/https are dropped. A .pls gives its
// FileN entries in the order of N, whatever NumberOfEntries says.
PlaylistEntries ParsePlaylist(std::string_view body, std::string_view baseUrl, PlaylistKind kind);

// `ref` resolved against `base`; empty when that gives no valid URL.
std::string ResolveUrl(std::string_view base, std::string_view ref);

}  // namespace engine
