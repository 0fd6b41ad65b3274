/*
 * Turns HLS playlist text into structures and decides from them what to play and where to begin.
 * HlsKindOf classifies the text, and both parsers call it before walking the lines with
 * ForEachLine. They collect tag values in local variables and turn them into an entry when the URI
 * line arrives. ChooseHlsVariant then picks a stream from a multivariant list, and HlsLiveStart
 * picks the first segment of a media playlist. Nothing is kept between calls.
 */
#include "hls_playlist.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "playlist.h"

namespace engine {

namespace {

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view Trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// substr clamps to the length of s, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// CR and LF each end a line, so "a\\r\\nb" yields "a", an empty line and "b". Callbacks must
// tolerate empty lines. A last line without a line end is delivered as well.
template <class F>
void ForEachLine(std::string_view body, F&& f) {
  while (!body.empty()) {
    const std::size_t end = body.find_first_of("\r\n");
    f(Trim(body.substr(0, end)));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
}

// NAME=VALUE,NAME="quoted, value",... Names are kept as written (upper case
// by the format), quoted values without their quotes.
std::map<std::string, std::string, std::less<>> Attributes(std::string_view list) {
  // When a name occurs twice, the later value replaces the earlier one.
  std::map<std::string, std::string, std::less<>> out;
  while (!list.empty()) {
    const std::size_t eq = list.find('=');
    if (eq == std::string_view::npos) break;
    std::string name(Trim(list.substr(0, eq)));
    list.remove_prefix(eq + 1);
    std::string value;
    // A quoted value is cut at its closing quote before any comma is sought, so CODECS="avc1,mp4a"
    // stays one value. Without a closing quote the rest of the list becomes the value.
    if (!list.empty() && list.front() == '"') {
      const std::size_t close = list.find('"', 1);
      value = std::string(list.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      list.remove_prefix(close == std::string_view::npos ? list.size() : close + 1);
      // Whatever stands between the closing quote and the next comma is skipped.
      const std::size_t comma = list.find(',');
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    } else {
      const std::size_t comma = list.find(',');
      value = std::string(Trim(list.substr(0, comma)));
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    out[std::move(name)] = std::move(value);
  }
  return out;
}

// A missing attribute and an empty one look the same to the caller.
std::string Get(const std::map<std::string, std::string, std::less<>>& attrs, std::string_view name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? std::string() : it->second;
}

// The whole trimmed text must be a decimal number that fits: "12x", "-1" and an overflowing value
// all fail. After a failure *out may still have been written, as "12x" stores 12.
bool ParseU64(std::string_view s, uint64_t* out) {
  s = Trim(s);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Seconds as the format writes them ("10", "9.984"); no locale involved.
bool ParseSeconds(std::string_view s, double* out) {
  s = Trim(s);
  uint64_t whole = 0;
  const std::size_t dot = s.find('.');
  // Digits are required before the point, so ".5" fails while "10." reads as 10. The whole part is
  // limited to one day.
  if (!ParseU64(s.substr(0, dot), &whole) || whole > 86400) return false;
  double fraction = 0, scale = 0.1;
  if (dot != std::string_view::npos) {
    for (char c : s.substr(dot + 1)) {
      if (c < '0' || c > '9') return false;
      // Each digit weighs a tenth of the one before it: "9.984" adds 0.9, 0.08 and 0.004 to 9.
      fraction += (c - '0') * scale;
      scale /= 10;
    }
  }
  *out = static_cast<double>(whole) + fraction;
  return true;
}

// "<n>[@<o>]"
bool ParseRange(std::string_view s, HlsByteRange* out, uint64_t nextOffset) {
  // "500@1000" gives length 500 at offset 1000, while a bare "500" starts at nextOffset. *out is
  // assigned only on success, and a length of zero is refused, so a present range covers at least
  // one byte.
  const std::size_t at = s.find('@');
  HlsByteRange r;
  if (!ParseU64(s.substr(0, at), &r.length) || r.length == 0) return false;
  r.offset = nextOffset;
  if (at != std::string_view::npos && !ParseU64(s.substr(at + 1), &r.offset)) return false;
  r.present = true;
  *out = r;
  return true;
}

// Each hex digit fills half a byte. "0x1F" starts at digit 30, so '1' becomes the high half and
// 'F' the low half of byte 15. A bad digit leaves *iv partly filled, so it counts only when the
// result is true.
bool ParseIv(std::string_view s, std::array<uint8_t, 16>* iv) {
  if (!StartsWith(s, "0x") && !StartsWith(s, "0X")) return false;
  s.remove_prefix(2);
  if (s.empty() || s.size() > 32) return false;
  iv->fill(0);
  // Right-aligned: a shorter number is padded with leading zeros.
  std::size_t digit = 32 - s.size();
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    (*iv)[digit / 2] = static_cast<uint8_t>((*iv)[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return true;
}

std::string Resolve(std::string_view base, std::string_view ref) {
  if (ref.empty()) return {};
  std::string url = ResolveUrl(base, ref);
  const std::string lower = Lower(url.substr(0, 8));
  if (!StartsWith(lower, "http://") && !StartsWith(lower, "https://")) return {};
  return url;
}

// A session title: com.apple.hls.title, or any DATA-ID ending in ".title".
void NoteSessionData(std::string_view attrs, std::string* title) {
  const auto a = Attributes(attrs);
  const std::string id = Lower(Get(a, "DATA-ID"));
  const std::string value = Get(a, "VALUE");
  // The length check keeps id.size() - 6 from wrapping around.
  if (value.empty() || id.size() < 6 || id.compare(id.size() - 6, 6, ".title") != 0) return;
  // The first title found stays, except that com.apple.hls.title replaces any other.
  if (title->empty() || id == "com.apple.hls.title") *title = value;
}

// Compares prefixes in lower case, so the caller lowers the codec name first.
bool IsVideoCodec(std::string_view codec) {
  static constexpr std::string_view kVideo[] = {"avc", "hvc", "hev", "vp0", "vp8", "vp9", "av01", "dvh", "dva", "mp4v"};
  for (std::string_view v : kVideo)
    if (StartsWith(codec, v)) return true;
  return false;
}

}  // namespace

// The byte order mark has to go first, since Trim does not remove it. One #EXT-X-STREAM-INF
// settles the kind as multivariant even after a target duration was seen, and a list with neither
// tag is kNone.
HlsKind HlsKindOf(std::string_view body) {
  if (StartsWith(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
  if (!StartsWith(Trim(body), "#EXTM3U")) return HlsKind::kNone;
  HlsKind kind = HlsKind::kNone;
  ForEachLine(body, [&](std::string_view line) {
    if (kind == HlsKind::kMultivariant) return;
    if (StartsWith(line, "#EXT-X-STREAM-INF")) kind = HlsKind::kMultivariant;
    else if (StartsWith(line, "#EXT-X-TARGETDURATION")) kind = HlsKind::kMedia;
  });
  return kind;
}

bool ParseHlsMedia(std::string_view body, std::string_view baseUrl, HlsMediaPlaylist* out, std::string* error) {
  *out = HlsMediaPlaylist{};
  // The size is checked before any line is scanned. *out has already been reset, and after a later
  // failure it may hold part of the list.
  if (body.size() > kMaxHlsPlaylistBytes) {
    *error = "the playlist is over 1 MiB";
    return false;
  }
  if (HlsKindOf(body) != HlsKind::kMedia) {
    *error = "not an HLS media playlist";
    return false;
  }
  bool haveTarget = false;
  // Negative means that no #EXTINF is waiting for its URI, which keeps a real duration of 0
  // usable.
  double duration = -1;
  std::string title;
  bool discontinuity = false;
  HlsByteRange range;
  uint64_t nextRangeOffset = 0;
  // The key and the map apply to every following segment until another tag replaces them, whereas
  // duration, title, discontinuity and range are reset after each segment.
  HlsKey key;
  std::string mapUri;
  HlsByteRange mapRange;
  uint64_t sequence = 0;
  bool bad = false;
  ForEachLine(body, [&](std::string_view line) {
    if (bad || line.empty()) return;
    if (line.front() != '#') {
      // This also drops a first line that begins with a byte order mark, because it does not start
      // with '#'.
      if (duration < 0) return;  // a URI without #EXTINF: not a segment
      HlsSegment s;
      // The number advances even if the URI turns out unusable, so later segments keep their
      // place: starting at 100 with the second one dropped, the list holds 100 and 102.
      s.sequence = sequence++;
      s.duration = duration;
      s.title = std::move(title);
      s.uri = Resolve(baseUrl, line);
      s.range = range;
      s.discontinuity = discontinuity;
      s.key = key;
      s.mapUri = mapUri;
      s.mapRange = mapRange;
      // A following range without '@' continues here: after 500@1000 it starts at 1500.
      if (range.present) nextRangeOffset = range.offset + range.length;
      duration = -1;
      title.clear();
      discontinuity = false;
      range = HlsByteRange{};
      if (!s.uri.empty()) out->segments.push_back(std::move(s));
      return;
    }
    const std::size_t colon = line.find(':');
    const std::string_view tag = line.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (tag == "#EXT-X-TARGETDURATION") {
      uint64_t t = 0;
      if (!ParseU64(value, &t) || t == 0 || t > 3600) {
        *error = "a target duration of " + std::string(value).substr(0, 20);
        // Returning leaves only this one line, so the flag makes the callback ignore all later
        // ones.
        bad = true;
        return;
      }
      out->targetDuration = static_cast<double>(t);
      haveTarget = true;
    } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
      // The sequence number is taken only while no segment is stored, since those already stored
      // have their numbers.
      if (!out->segments.empty() || !ParseU64(value, &out->mediaSequence)) return;
      sequence = out->mediaSequence;
    } else if (tag == "#EXTINF") {
      const std::size_t comma = value.find(',');
      double d = 0;
      if (!ParseSeconds(value.substr(0, comma), &d)) {
        // Some servers write "10.0 title=..." without the comma.
        const std::size_t space = value.find(' ');
        // For "10.0 title=..." the space at index 4 ends the number. If that fails too, the
        // segment is kept with duration 0.
        if (!ParseSeconds(value.substr(0, std::min(comma, space)), &d)) d = 0;
      }
      duration = d;
      title = comma == std::string_view::npos ? std::string() : std::string(Trim(value.substr(comma + 1)));
    } else if (tag == "#EXT-X-DISCONTINUITY") {
      discontinuity = true;
    } else if (tag == "#EXT-X-ENDLIST") {
      out->endList = true;
    } else if (tag == "#EXT-X-BYTERANGE") {
      if (!ParseRange(value, &range, nextRangeOffset)) range = HlsByteRange{};
    } else if (tag == "#EXT-X-KEY") {
      const auto a = Attributes(value);
      // Starting from an empty key keeps the previous key's IV and URI from carrying over.
      key = HlsKey{};
      key.methodName = Get(a, "METHOD");
      if (key.methodName == "NONE") return;
      // Any method other than AES-128 is marked unsupported, with its name kept in methodName.
      key.method = key.methodName == "AES-128" ? HlsKey::Method::kAes128 : HlsKey::Method::kUnsupported;
      key.uri = Resolve(baseUrl, Get(a, "URI"));
      const std::string iv = Get(a, "IV");
      key.hasIv = !iv.empty() && ParseIv(iv, &key.iv);
      // AES-128 without a fetchable key URI cannot be decrypted, so it is marked the same way.
      if (key.method == HlsKey::Method::kAes128 && key.uri.empty()) key.method = HlsKey::Method::kUnsupported;
    } else if (tag == "#EXT-X-MAP") {
      const auto a = Attributes(value);
      mapUri = Resolve(baseUrl, Get(a, "URI"));
      mapRange = HlsByteRange{};
      const std::string r = Get(a, "BYTERANGE");
      // A map range without '@' starts at 0, not after the last segment's range.
      if (!r.empty() && !ParseRange(r, &mapRange, 0)) mapRange = HlsByteRange{};
    } else if (tag == "#EXT-X-SESSION-DATA") {
      NoteSessionData(value, &out->title);
    }
  });
  if (bad) return false;
  // HlsKindOf matches only the start of the tag, so a longer tag name can get this far without
  // setting a target. A list without segments is still a success.
  if (!haveTarget) {
    *error = "the playlist has no target duration";
    return false;
  }
  return true;
}

bool ParseHlsMultivariant(std::string_view body, std::string_view baseUrl, HlsMultivariant* out, std::string* error) {
  *out = HlsMultivariant{};
  if (body.size() > kMaxHlsPlaylistBytes) {
    *error = "the playlist is over 1 MiB";
    return false;
  }
  if (HlsKindOf(body) != HlsKind::kMultivariant) {
    *error = "not an HLS multivariant playlist";
    return false;
  }
  bool pending = false;
  HlsVariant variant;
  ForEachLine(body, [&](std::string_view line) {
    if (line.empty()) return;
    if (line.front() != '#') {
      if (!pending) return;
      // Cleared before the URI is checked, so a variant with an unusable URI uses up its tag and
      // the next URI line cannot inherit it.
      pending = false;
      variant.uri = Resolve(baseUrl, line);
      if (!variant.uri.empty()) out->variants.push_back(variant);
      return;
    }
    const std::size_t colon = line.find(':');
    const std::string_view tag = line.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (tag == "#EXT-X-STREAM-INF") {
      const auto a = Attributes(value);
      variant = HlsVariant{};
      // A missing BANDWIDTH is no error; the field keeps its initial value.
      ParseU64(Get(a, "BANDWIDTH"), &variant.bandwidth);
      variant.codecs = Get(a, "CODECS");
      variant.audioGroup = Get(a, "AUDIO");
      variant.hasVideo = !Get(a, "RESOLUTION").empty();
      std::string_view codecs = variant.codecs;
      // One video codec in the list is enough, as is a RESOLUTION above, so "mp4a.40.2" alone
      // counts as audio only.
      while (!codecs.empty()) {
        const std::size_t comma = codecs.find(',');
        if (IsVideoCodec(Lower(Trim(codecs.substr(0, comma))))) variant.hasVideo = true;
        codecs.remove_prefix(comma == std::string_view::npos ? codecs.size() : comma + 1);
      }
      pending = true;
    } else if (tag == "#EXT-X-MEDIA") {
      const auto a = Attributes(value);
      if (Get(a, "TYPE") != "AUDIO") return;
      HlsRendition r;
      r.groupId = Get(a, "GROUP-ID");
      r.name = Get(a, "NAME");
      r.language = Get(a, "LANGUAGE");
      r.isDefault = Get(a, "DEFAULT") == "YES";
      r.uri = Resolve(baseUrl, Get(a, "URI"));
      // Renditions without a usable URI are stored too; ChooseHlsVariant passes over them.
      out->audio.push_back(std::move(r));
    } else if (tag == "#EXT-X-SESSION-DATA") {
      NoteSessionData(value, &out->title);
    }
  });
  if (out->variants.empty()) {
    *error = "the multivariant playlist has no http or https variant";
    return false;
  }
  return true;
}

// The pointers in *out refer to entries of list, which must outlive the choice and stay unchanged.
bool ChooseHlsVariant(const HlsMultivariant& list, uint64_t maxBandwidth, HlsChoice* out) {
  *out = HlsChoice{};
  // Finds the highest bandwidth within the limit, or the lowest of all if none fits. With 64000,
  // 96000 and 128000, a limit of 100000 picks 96000 and a limit of 50000 picks 64000. Zero means
  // no limit, and among equals the first wins.
  auto best = [&](bool audioOnly) -> const HlsVariant* {
    const HlsVariant* within = nullptr;
    const HlsVariant* lowest = nullptr;
    for (const HlsVariant& v : list.variants) {
      if (audioOnly && v.hasVideo) continue;
      if (!lowest || v.bandwidth < lowest->bandwidth) lowest = &v;
      if ((maxBandwidth == 0 || v.bandwidth <= maxBandwidth) && (!within || v.bandwidth > within->bandwidth))
        within = &v;
    }
    return within ? within : lowest;
  };
  // An audio-only variant wins over one with video whatever their bandwidths.
  if (const HlsVariant* v = best(true)) {
    out->variant = v;
    out->uri = v->uri;
    return true;
  }
  const HlsVariant* v = best(false);
  if (!v) return false;
  out->variant = v;
  out->uri = v->uri;
  if (v->audioGroup.empty()) return true;
  const HlsRendition* pick = nullptr;
  for (const HlsRendition& r : list.audio) {
    if (r.groupId != v->audioGroup || r.uri.empty()) continue;
    // The first match is taken, and only a default rendition may replace one that is not.
    if (!pick || (r.isDefault && !pick->isDefault)) pick = &r;
  }
  // Without a match, the variant's own URI set above remains the choice.
  if (pick) {
    out->audio = pick;
    out->uri = pick->uri;
  }
  return true;
}

// Counts back from the end until three target durations are covered. With a target of 6 and ten
// segments of 6 s, the sum reaches 18 at the third from the end, so the result is index 7. A
// shorter list starts at 0, as does an ended one.
std::size_t HlsLiveStart(const HlsMediaPlaylist& playlist) {
  if (playlist.endList || playlist.segments.empty()) return 0;
  const double back = 3 * playlist.targetDuration;
  double total = 0;
  std::size_t i = playlist.segments.size();
  while (i > 0) {
    total += playlist.segments[i - 1].duration;
    --i;
    if (total >= back) break;
  }
  return i;
}

// Text without =" is returned as it is. Otherwise title="Song",artist="Band" becomes "Band -
// Song", and if one of the two is missing the other stands alone.
std::string HlsExtinfTitle(std::string_view text) {
  text = Trim(text);
  if (text.find("=\"") == std::string_view::npos) return std::string(text);
  const auto a = Attributes(text);
  const std::string title = Get(a, "title");
  const std::string artist = Get(a, "artist");
  if (!artist.empty() && !title.empty()) return artist + " - " + title;
  return title.empty() ? artist : title;
}

}  // namespace engine
