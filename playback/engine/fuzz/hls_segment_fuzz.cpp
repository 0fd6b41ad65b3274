// HLS segments on hostile bytes: ID3 tags, MPEG-TS, fragmented MP4 with a
// hostile init section, in sequence through one unpacker as a stream
// delivers them. Nothing may read out of bounds; a title is always of the
// "StreamTitle=" form; a segment refused gives no audio, one taken some.
//
// Input: 1 byte (its low bit: the rest is an init section up to the first
// "\n--\n", then segments), then segments separated by "\n--\n".
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hls_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool withInit = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> parts;
  while (true) {
    const std::size_t cut = rest.find("\n--\n");
    parts.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 4);
  }
  std::string init;
  std::size_t first = 0;
  if (withInit) {
    init = parts[0];
    first = 1;
  }
  engine::SegmentUnpacker unpacker;
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string es, error;
    std::vector<std::string> titles;
    const bool ok = unpacker.Unpack(parts[i], withInit ? &init : nullptr, &es, &titles, &error);
    if (!ok && !es.empty()) std::abort();
    if (ok && es.empty()) std::abort();
    for (const std::string& t : titles)
      if (t.rfind("StreamTitle=", 0) != 0) std::abort();
    if (data[0] & 2) unpacker.Restart();
  }
  const auto* p = reinterpret_cast<const uint8_t*>(data + 1);
  const std::size_t tag = engine::Id3TagSize(p, size - 1);
  if (tag > size - 1) std::abort();
  const std::string title = engine::Id3Title(p, size - 1);
  if (!title.empty() && title.rfind("StreamTitle=", 0) != 0) std::abort();
  return 0;
}
