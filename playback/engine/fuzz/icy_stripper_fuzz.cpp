// The in-band metadata stripper fed a hostile stream in random pieces. The
// audio and the texts it reports must be exactly those of a plain reading
// of the whole stream, however the bytes are split.
//
// Input: 2 bytes interval (small, so blocks come often), 1 byte split seed,
// then the stream.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "icy.h"
#include "splits.h"

namespace {

struct Result {
  std::string audio;
  std::vector<std::string> texts;
  bool operator==(const Result&) const = default;
};

// The stream read in one go, as the format says.
Result Reference(std::size_t metaint, std::string_view s) {
  Result r;
  std::string last;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t take = std::min(metaint, s.size() - pos);
    r.audio.append(s.substr(pos, take));
    pos += take;
    if (take < metaint || pos == s.size()) break;
    const std::size_t len = static_cast<unsigned char>(s[pos++]) * std::size_t{16};
    if (pos + len > s.size()) break;  // the block never completes
    std::string_view block = s.substr(pos, len);
    pos += len;
    block = block.substr(0, block.find('\0'));
    if (!block.empty() && block != last) {
      last = block;
      r.texts.push_back(last);
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t metaint = 1 + (std::size_t{data[0]} | std::size_t{data[1]} << 8) % 2048;
  enginefuzz::Splits splits(data[2]);
  data += 3;
  size -= 3;

  engine::IcyStripper stripper(metaint);
  Result got;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t n = std::min(splits.Next(), size - pos);
    stripper.Feed(
        data + pos, n, [&](const uint8_t* audio, std::size_t len) { got.audio.append(reinterpret_cast<const char*>(audio), len); },
        [&](const std::string& text) { got.texts.push_back(text); });
    pos += n;
  }
  const Result want = Reference(metaint, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!(got == want)) std::abort();
  if (stripper.Text() != (got.texts.empty() ? std::string() : got.texts.back())) std::abort();

  // The header value that chose the interval comes from the same bytes.
  const std::size_t parsed = engine::ParseMetaInt(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 12)));
  if (parsed > engine::kMaxMetaInt) std::abort();
  return 0;
}
