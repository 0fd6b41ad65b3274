// The playlist resolver on a hostile body: detection from the body, the
// content type and the address, then parsing and resolving every entry.
// Whatever it gives back must be an absolute http(s) address with nothing
// in it that could break the next request (no blank, no control byte).
//
// Input: 1 byte choosing the kind, the content type and the base address
// (or, with its top bit, the body's first line is the base), then the body.
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio_engine.h"
#include "playlist.h"

namespace {

constexpr std::string_view kContentTypes[] = {"audio/x-scpls", "audio/x-mpegurl", "application/vnd.apple.mpegurl",
                                              "text/plain",    "text/html",       "audio/mpeg",
                                              "",              "application/octet-stream"};
constexpr std::string_view kBases[] = {"http://radio.example.org/lists/station.pls?x=1", "https://u:p@h.example:8443/a/b/",
                                       "http://[::1]:8000/x.m3u", "http://h"};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void CheckUrl(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) std::abort();
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view base = kBases[choice >> 5 & 3];
  if (choice & 0x80) {
    const std::size_t end = body.find('\n');
    base = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
  }
  const std::string_view contentType = kContentTypes[choice >> 2 & 7];

  const engine::PlaylistKind detected = engine::DetectPlaylist(contentType, base, body.substr(0, 512));
  const engine::PlaylistKind kind = detected == engine::PlaylistKind::kNone ? static_cast<engine::PlaylistKind>(1 + (choice & 1))
                                                                            : detected;
  const engine::PlaylistEntries entries = engine::ParsePlaylist(body, base, kind);
  if ((entries.error == ENGINE_OK) == entries.urls.empty()) std::abort();
  for (const std::string& url : entries.urls) {
    CheckUrl(url);
    // A resolved address stays itself when resolved again against anything.
    if (engine::ResolveUrl(base, url) != url) std::abort();
  }
  return 0;
}
