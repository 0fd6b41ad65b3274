/*
 * Follows the heads of one or more responses line by line until a 200 head is complete or
 * something rules the stream out. Feed starts afresh at each status line, so the headers, the byte
 * count and the ICY flag describe the latest response alone. The free functions then read those
 * stored lines, to size the byte ring and to tell audio types from playlists.
 */
#include "response_head.h"

#include <algorithm>
#include <cstdint>

#include "audio_engine.h"
#include "playlist.h"

namespace engine {

namespace {

constexpr unsigned kDefaultKbps = 128;

// ASCII only, so the result does not depend on the process locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// A header line as received, without its line end.
std::string_view WithoutLineEnd(std::string_view s) {
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// "HTTP/1.1 200 OK" or "ICY 200 OK" -> 200; 0 when it is no status line.
int ParseStatus(std::string_view line, bool* icy) {
  *icy = StartsWithNoCase(line, "ICY ");
  if (!*icy && !StartsWithNoCase(line, "HTTP/")) return 0;
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = Trim(line.substr(space + 1));
  if (rest.size() < 3) return 0;
  int code = 0;
  // Exactly three digits are read, here 2, 20, 200 for "200 OK"; whatever follows them is ignored.
  for (std::size_t i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    code = code * 10 + (rest[i] - '0');
  }
  return code;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  // Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && LowerCopy(s.substr(0, prefix.size())) == LowerCopy(prefix);
}

// The first matching line wins. The view points into `headers`, so it is good only while those
// strings are unchanged. `name` is not lowered here and must come in lower case.
std::optional<std::string_view> HeaderValue(const std::vector<std::string>& headers, std::string_view name) {
  for (const auto& line : headers) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (LowerCopy(Trim(std::string_view(line).substr(0, colon))) == name) return Trim(std::string_view(line).substr(colon + 1));
  }
  return std::nullopt;
}

bool IsAudioType(std::string_view ct) {
  return PlaylistKindFromContentType(ct) == PlaylistKind::kNone &&
         (StartsWithNoCase(ct, "audio/") || StartsWithNoCase(ct, "video/") || ct == "application/ogg" ||
          ct == "application/aacp");
}

std::size_t RingCapacity(const std::vector<std::string>& headers, int bufferMs) {
  unsigned kbps = 0;
  if (auto br = HeaderValue(headers, "icy-br")) {
    // "128" or, from some servers, "128,128": the leading number counts.
    for (char c : *br) {
      // The size test comes before the multiplication, so kbps stays below about a million and
      // cannot overflow.
      if (c < '0' || c > '9' || kbps > 100000) break;
      kbps = kbps * 10 + static_cast<unsigned>(c - '0');
    }
  }
  if (kbps == 0 || kbps > 10000) kbps = kDefaultKbps;
  // Milliseconds times kbit/s are bits: 5000 ms at 128 kbit/s make 640000 bits, or 80000 bytes.
  // The 64-bit product cannot overflow.
  uint64_t bytes = static_cast<uint64_t>(std::max(bufferMs, 0)) * kbps / 8;
  return static_cast<std::size_t>(std::clamp<uint64_t>(bytes, kMinRing, kMaxRing));
}

ResponseHead::Step ResponseHead::Feed(std::string_view data) {
  // A failure sticks: later lines leave the first error and its text in place.
  if (error_ != 0) return Step::kFailed;
  // Kept as received: a value's blanks are the station's (icy-name: Jazz FM).
  const std::string_view line = WithoutLineEnd(data);
  const bool statusLine = !inHead_;
  if (statusLine) {
    // The status line of the next response (after a redirect or a 1xx).
    inHead_ = true;
    lines_.clear();
    bytes_ = 0;
    status_ = ParseStatus(line, &icy_);
    statusLine_ = Printable(line.substr(0, 200));
    if (status_ == 0) return Fail(ENGINE_ERROR_PROTOCOL, "not an HTTP or ICY status line: \"" + statusLine_ + "\"");
  }
  // Counts the raw line with its line end, so a stream of tiny headers reaches the limit too.
  bytes_ += data.size();
  if (bytes_ > kMaxHeaderBytes) {
    return Fail(ENGINE_ERROR_PROTOCOL, "the response headers are over " + std::to_string(kMaxHeaderBytes / 1024) + " KiB");
  }
  // An empty status line has already failed above, so an empty line here ends the head.
  if (!line.empty()) {
    if (!statusLine) lines_.emplace_back(line);
    return Step::kMore;
  }
  inHead_ = false;
  // With inHead_ now false, the next line fed is read as a new status line.
  if (status_ / 100 == 1) return Step::kMore;
  if (status_ / 100 == 3 && HeaderValue(lines_, "location")) return Step::kMore;  // curl follows it
  // A 3xx without a Location header ends up here as well, as there is nothing to follow.
  if (status_ != 200) return Fail(ENGINE_ERROR_HTTP_STATUS, "the server answered \"" + statusLine_ + "\"");
  return Step::kFinal;
}

ResponseHead::Step ResponseHead::Fail(int error, std::string text) {
  error_ = error;
  errorText_ = std::move(text);
  return Step::kFailed;
}

std::string ResponseHead::ContentType() const {
  const auto ct = HeaderValue(lines_, "content-type");
  // Without a ';' find gives npos and the whole value is kept; "Audio/MPEG; x=1" becomes
  // "audio/mpeg".
  return ct ? LowerCopy(Trim(ct->substr(0, ct->find(';')))) : std::string();
}

}  // namespace engine
