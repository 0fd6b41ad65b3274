#include "utf8_text.h"

#include <cstdint>

namespace {

// 0x80..0x9F in Windows-1252; the five bytes it leaves undefined read as the
// C1 controls of the same value, as browsers read them.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString DecodeWindows1252(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    text.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b)));
  }
  return text;
}

QString DecodeStationText(const std::string& bytes) {
  if (bytes.empty()) return QString();
  QString text = DecodeUtf8Strict(bytes);
  // Strict decoding empties only invalid input: a non-empty input that
  // decodes to nothing was not UTF-8.
  if (text.isEmpty()) text = DecodeWindows1252(bytes);
  return text;
}
