#include "stream_title.h"

#include <cstddef>
#include <cstdint>

std::optional<std::string> ParseStreamTitle(const std::string& metadata) {
  static constexpr std::string_view kKey = "StreamTitle=";
  const size_t key = metadata.find(kKey);
  if (key == std::string::npos) return std::nullopt;
  // Positions counted from 1, as in the rule: s of the key, e of the first
  // ";" anywhere (0 when there is none).
  const auto s = static_cast<std::ptrdiff_t>(key) + 1;
  const size_t semicolon = metadata.find(';');
  const std::ptrdiff_t e = semicolon == std::string::npos ? 0 : static_cast<std::ptrdiff_t>(semicolon) + 1;
  const std::ptrdiff_t length = e - s - 14;
  const size_t start = key + kKey.size() + 1;  // after the key and the opening quote
  if (length <= 0 || start >= metadata.size()) return std::string();
  return metadata.substr(start, static_cast<size_t>(length));
}
