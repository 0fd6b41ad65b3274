/*
 * Decodes UTF-8 all or nothing: the first malformed sequence makes the whole result empty, which
 * looks the same as the result for empty input. Code points are gathered as UTF-32 and converted
 * to QString in one go at the end.
 */
#include "utf8_text.h"

#include <cstddef>
#include <cstdint>

QString DecodeUtf8Strict(const std::string& bytes) {
  std::u32string points;
  points.reserve(bytes.size());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      points.push_back(lead);
      ++i;
      continue;
    }
    size_t extra;
    char32_t point;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, point = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, point = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, point = lead & 0x07u, minimum = 0x10000;
    } else {
      return QString();  // a continuation byte, C0/C1 or F5..FF as a lead byte
    }
    // i is below n here, so the unsigned subtraction cannot wrap.
    if (n - i - 1 < extra) return QString();
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0u) != 0x80u) return QString();
      point = (point << 6) | (next & 0x3Fu);
    }
    // Overlong forms pass the bit checks above and are caught by their value: E0 80 AF gives 0x2F,
    // below the 0x800 minimum.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return QString();
    points.push_back(point);
    i += extra + 1;
  }
  return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}
