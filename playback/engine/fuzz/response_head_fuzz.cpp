// A hostile station's response: the status line (HTTP or ICY) and header
// lines, handed over one line at a time as curl does, then the body after
// the head, in random pieces, through the metadata stripper at the interval
// the head announced. Whatever comes, the head is accepted or refused, and
// what it gives the player stays within its bounds.
//
// Input: 1 byte split seed, then the response.
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio_engine.h"
#include "icy.h"
#include "response_head.h"
#include "splits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  enginefuzz::Splits splits(data[0]);
  const std::string_view response(reinterpret_cast<const char*>(data + 1), size - 1);

  engine::ResponseHead head;
  std::size_t pos = 0;
  engine::ResponseHead::Step step = engine::ResponseHead::Step::kMore;
  std::size_t finalBytes = 0;  // the last head's size
  while (step == engine::ResponseHead::Step::kMore) {
    const std::size_t end = response.find('\n', pos);
    if (end == std::string_view::npos) return 0;  // curl waits for the line's end
    const std::string_view line = response.substr(pos, end + 1 - pos);
    finalBytes += line.size();
    step = head.Feed(line);
    pos = end + 1;
    if (step == engine::ResponseHead::Step::kMore && (line == "\n" || line == "\r\n")) finalBytes = 0;
  }
  if (step == engine::ResponseHead::Step::kFailed) {
    if (head.Error() != ENGINE_ERROR_PROTOCOL && head.Error() != ENGINE_ERROR_HTTP_STATUS) std::abort();
    if (head.ErrorText().empty()) std::abort();
    if (head.Feed("\r\n") != engine::ResponseHead::Step::kFailed) std::abort();
    return 0;
  }
  if (finalBytes > engine::kMaxHeaderBytes) std::abort();
  for (const std::string& line : head.Headers()) {
    if (line.empty() || line.find('\n') != std::string::npos) std::abort();
  }
  const std::string type = head.ContentType();
  for (const char c : type) {
    if ((c >= 'A' && c <= 'Z') || c == ';') std::abort();
  }
  (void)engine::IsAudioType(type);
  const std::size_t ring = engine::RingCapacity(head.Headers(), static_cast<int>(data[0]) * 100);
  if (ring < engine::kMinRing || ring > engine::kMaxRing) std::abort();
  const auto metaintText = engine::HeaderValue(head.Headers(), "icy-metaint");
  const std::size_t metaint = metaintText ? engine::ParseMetaInt(*metaintText) : 0;
  if (metaint > engine::kMaxMetaInt) std::abort();

  engine::IcyStripper stripper(metaint);
  std::size_t audio = 0;
  while (pos < response.size()) {
    const std::size_t n = std::min(splits.Next(), response.size() - pos);
    stripper.Feed(
        data + 1 + pos, n, [&](const uint8_t*, std::size_t len) { audio += len; },
        [&](const std::string& text) {
          if (text.empty() || text.size() > 255 * 16) std::abort();
        });
    pos += n;
  }
  if (audio > response.size()) std::abort();
  return 0;
}
