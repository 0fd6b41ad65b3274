// The title reader on hostile metadata text, then its strict UTF-8
// decoding. Both are checked against plain readings of their rules: the
// title is the e - s - 14 bytes after "StreamTitle='" (s the key's
// position, e the first ";"'s, from 1); the decoding gives back exactly the
// bytes for well-formed UTF-8 and nothing for anything else.
#include <QString>
#include <cstdlib>
#include <optional>
#include <string>

#include "stream_title.h"

namespace {

std::optional<std::string> TitleByTheRule(const std::string& text) {
  const std::size_t key = text.find("StreamTitle=");
  if (key == std::string::npos) return std::nullopt;
  const std::size_t semicolon = text.find(';');
  const long long s = static_cast<long long>(key) + 1;
  const long long e = semicolon == std::string::npos ? 0 : static_cast<long long>(semicolon) + 1;
  const long long length = e - s - 14;
  const std::size_t from = key + 13;
  if (length <= 0 || from > text.size()) return std::string();
  return text.substr(from, static_cast<std::size_t>(length));
}

// Well-formed UTF-8 as the Unicode standard's table of byte ranges has it.
bool WellFormedUtf8(const std::string& bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return k < n && at(k) >= lo && at(k) <= hi; };
  while (i < n) {
    const unsigned b = at(i);
    if (b <= 0x7F) {
      i += 1;
    } else if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) {
      i += 2;
    } else if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

void CheckDecoding(const std::string& bytes) {
  const QString text = DecodeUtf8Strict(bytes);
  if (WellFormedUtf8(bytes)) {
    if (text.toUtf8() != QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))) std::abort();
  } else if (!text.isEmpty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> title = ParseStreamTitle(text);
  if (title != TitleByTheRule(text)) std::abort();
  if (title) CheckDecoding(*title);
  CheckDecoding(text);
  return 0;
}
