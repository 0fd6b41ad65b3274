// The HLS playlist parsers on a hostile body: a media playlist's segments,
// a multivariant playlist's variants and renditions, the variant choice and
// the live start. Every URI handed on must be an absolute http(s) address
// with nothing in it that could break the next request; segment numbers
// count up by one; the choice is one of the variants.
//
// Input: 1 byte (its low bit: media or multivariant; the rest picks the
// bandwidth limit), then the body.
#include <cstdlib>
#include <string>
#include <string_view>

#include "hls_playlist.h"

namespace {

constexpr std::string_view kBase = "https://u:p@radio.example:8443/live/index.m3u8?token=1";

void CheckUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) std::abort();
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  const engine::HlsKind kind = engine::HlsKindOf(body);
  if (choice & 1) {
    engine::HlsMediaPlaylist p;
    const bool ok = engine::ParseHlsMedia(body, kBase, &p, &error);
    if (ok && kind != engine::HlsKind::kMedia) std::abort();
    if (!ok) return 0;
    if (!(p.targetDuration > 0)) std::abort();
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
      const engine::HlsSegment& s = p.segments[i];
      CheckUrl(s.uri);
      if (!s.mapUri.empty()) CheckUrl(s.mapUri);
      if (s.key.method == engine::HlsKey::Method::kAes128) CheckUrl(s.key.uri);
      if (s.duration < 0) std::abort();
      if (i > 0 && s.sequence <= p.segments[i - 1].sequence) std::abort();
      if (s.range.present && s.range.length == 0) std::abort();
      (void)engine::HlsExtinfTitle(s.title);
    }
    const std::size_t start = engine::HlsLiveStart(p);
    if (start > 0 && start >= p.segments.size()) std::abort();
  } else {
    engine::HlsMultivariant list;
    if (!engine::ParseHlsMultivariant(body, kBase, &list, &error)) return 0;
    if (list.variants.empty()) std::abort();
    for (const auto& v : list.variants) CheckUrl(v.uri);
    for (const auto& r : list.audio)
      if (!r.uri.empty()) CheckUrl(r.uri);
    engine::HlsChoice pick;
    if (!engine::ChooseHlsVariant(list, static_cast<uint64_t>(choice >> 1) * 10000, &pick)) std::abort();
    if (pick.variant < list.variants.data() || pick.variant >= list.variants.data() + list.variants.size()) std::abort();
    CheckUrl(pick.uri);
  }
  return 0;
}
