/*
 * Decides whether a response is a playlist and turns its body into absolute http or https URLs.
 * Detection asks the body's own markers, then the content type, then the URL, and stops at the
 * first that answers. Parsing sniffs the body once more, gathers raw entries by the .pls or .m3u
 * rules and resolves them one by one against the playlist's own URL. The functions share no state,
 * and the trimming helpers return views into the caller's text, which has to outlive them.
 */
#include "playlist.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "audio_engine.h"

namespace engine {

namespace {

// The cast matters: std::tolower is undefined for negative values, which a signed char holds for
// bytes above 0x7F.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view DropBom(std::string_view s) {
  if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

// Calls f(line) for every line, CR LF, LF or CR ended.
template <class F>
void ForEachLine(std::string_view body, F&& f) {
  while (!body.empty()) {
    // Stops at either character, so CR LF yields an extra empty line between two real ones; the
    // callbacks here ignore it. Without a line end, npos makes substr take the whole rest.
    std::size_t end = body.find_first_of("\r\n");
    f(body.substr(0, end));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
}

bool HasHlsTag(std::string_view body) {
  bool found = false;
  ForEachLine(body, [&](std::string_view line) { found = found || StartsWithNoCase(Trim(line), "#EXT-X-"); });
  return found;
}

bool IsHttpUrl(std::string_view url) { return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"); }

}  // namespace

PlaylistKind PlaylistKindFromContentType(std::string_view ct) {
  if (ct == "audio/x-scpls" || ct == "audio/scpls" || ct == "application/pls+xml" || ct == "application/pls")
    return PlaylistKind::kPls;
  if (ct == "audio/x-mpegurl" || ct == "audio/mpegurl" || ct == "application/x-mpegurl" ||
      ct == "application/vnd.apple.mpegurl" || ct == "application/mpegurl")
    return PlaylistKind::kM3u;
  return PlaylistKind::kNone;
}

PlaylistKind PlaylistKindFromUrl(std::string_view url) {
  // Cut first, so that a dot or slash in the query cannot pass for the path's: /a.pls?next=b.mp3
  // is still a .pls.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder or host name, as in /v1.2/live, and is no
  // extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return PlaylistKind::kNone;
  std::string ext;
  for (char c : path.substr(dot + 1)) ext += Lower(c);
  if (ext == "pls") return PlaylistKind::kPls;
  if (ext == "m3u") return PlaylistKind::kM3u;
  if (ext == "m3u8") return PlaylistKind::kM3u;
  return PlaylistKind::kNone;
}

PlaylistKind SniffPlaylist(std::string_view bodyStart) {
  std::string_view s = Trim(DropBom(bodyStart));
  if (StartsWithNoCase(s, "[playlist]")) return PlaylistKind::kPls;
  // Sees only the bytes it is given: an HLS tag further down is missed here, which is why
  // ParsePlaylist checks the whole body again.
  if (StartsWithNoCase(s, "#EXTM3U")) return HasHlsTag(s) ? PlaylistKind::kHls : PlaylistKind::kM3u;
  if (StartsWithNoCase(s, "#EXT-X-")) return PlaylistKind::kHls;
  return PlaylistKind::kNone;
}

PlaylistKind DetectPlaylist(std::string_view ct, std::string_view url, std::string_view bodyStart) {
  PlaylistKind kind = SniffPlaylist(bodyStart);
  if (kind != PlaylistKind::kNone) return kind;
  kind = PlaylistKindFromContentType(ct);
  if (kind != PlaylistKind::kNone) return kind;
  // Still kNone here: an audio or video type settles it as a stream, even when the URL ends in
  // .m3u.
  if (StartsWithNoCase(ct, "audio/") || StartsWithNoCase(ct, "video/") || ct == "application/ogg") return kind;
  kind = PlaylistKindFromUrl(url);
  if (kind != PlaylistKind::kNone) return kind;
  if (StartsWithNoCase(ct, "text/")) {
    // The first non-comment line of a bare m3u is a URL.
    std::string_view first;
    ForEachLine(Trim(DropBom(bodyStart)), [&](std::string_view line) {
      line = Trim(line);
      if (first.empty() && !line.empty() && line.front() != '#') first = line;
    });
    if (IsHttpUrl(first)) return PlaylistKind::kM3u;
  }
  return PlaylistKind::kNone;
}

std::string ResolveUrl(std::string_view base, std::string_view ref) {
  std::string result;
  CURLU* u = curl_url();
  if (u == nullptr) return result;
  // curl takes null-terminated strings, which a string_view does not promise, hence the copies.
  std::string b(base), r(ref);
  // Setting a URL on a handle that already holds one resolves it against the first: base path
  // /a/list.m3u and reference b.mp3 give /a/b.mp3.
  if (curl_url_set(u, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, r.c_str(), 0) == CURLUE_OK) {
    char* out = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &out, 0) == CURLUE_OK && out != nullptr) result = out;
    curl_free(out);
  }
  curl_url_cleanup(u);
  return result;
}

PlaylistEntries ParsePlaylist(std::string_view body, std::string_view baseUrl, PlaylistKind kind) {
  PlaylistEntries result;
  if (body.size() > kMaxPlaylistBytes) {
    result.error = ENGINE_ERROR_PLAYLIST;
    return result;
  }
  body = DropBom(body);
  PlaylistKind sniffed = SniffPlaylist(body);
  if (sniffed != PlaylistKind::kNone) kind = sniffed;
  if (kind == PlaylistKind::kHls || (kind == PlaylistKind::kM3u && HasHlsTag(body))) {
    result.error = ENGINE_ERROR_HLS;
    return result;
  }

  std::vector<std::string> raw;
  if (kind == PlaylistKind::kPls) {
    // The ordered map puts File2 before File10 wherever they stand in the body; for a repeated N,
    // emplace keeps the first.
    std::map<unsigned long, std::string> files;  // by N of FileN
    ForEachLine(body, [&](std::string_view line) {
      line = Trim(line);
      std::size_t eq = line.find('=');
      if (eq == std::string_view::npos || !StartsWithNoCase(line, "file")) return;
      // The line starts with "file", so eq is at least 4 and the length cannot wrap; "File2=x" has
      // eq 5 and gives "2".
      std::string_view num = Trim(line.substr(4, eq - 4));
      // Digits only, and at most six of them, keep std::stoul from throwing.
      if (num.empty() || num.size() > 6 || !std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
      files.emplace(std::stoul(std::string(num)), std::string(Trim(line.substr(eq + 1))));
    });
    for (auto& [n, url] : files) raw.push_back(std::move(url));
  } else {
    ForEachLine(body, [&](std::string_view line) {
      line = Trim(line);
      if (!line.empty() && line.front() != '#') raw.emplace_back(line);
    });
  }

  for (const auto& entry : raw) {
    if (entry.empty()) continue;
    std::string url = ResolveUrl(baseUrl, entry);
    // Also drops entries that failed to resolve, since their empty result has no http prefix.
    if (IsHttpUrl(url)) result.urls.push_back(std::move(url));
  }
  if (result.urls.empty()) result.error = ENGINE_ERROR_PLAYLIST;
  return result;
}

}  // namespace engine
