/*
 * Decodes UTF-8 without refusing any input: what cannot be decoded becomes U+FFFD and decoding
 * goes on behind it. Code points from 0x10000 up are written as a surrogate pair.
 */
#include "utf8_text.h"

#include <cstdint>

QString DecodeUtf8Lenient(QByteArrayView bytes) {
  QString out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const uint8_t lead = s[i];
    if (lead < 0x80) {
      out.append(QChar(char16_t{lead}));
      ++i;
      continue;
    }
    int need = 0;
    char32_t code = 0;
    // The range of the first continuation byte narrows for the leads that
    // could otherwise give an overlong form, a surrogate or > U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      code = lead & 0x0Fu;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      code = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.append(QChar::ReplacementCharacter);
      ++i;
      continue;
    }
    // j stops at the first byte that does not fit, and i resumes there, so that byte is read again
    // as a lead. E2 82 41 gives one U+FFFD and then "A"; ED A0 80 gives three, as A0 is above the
    // 9F allowed after ED and then fails as a lead itself, like 80.
    qsizetype j = i + 1;
    int got = 0;
    while (got < need && j < n && s[j] >= low && s[j] <= high) {
      code = (code << 6) | (s[j] & 0x3Fu);
      low = 0x80;
      high = 0xBF;
      ++j;
      ++got;
    }
    if (got < need) {
      out.append(QChar::ReplacementCharacter);
    } else if (code >= 0x10000) {
      out.append(QChar(QChar::highSurrogate(code)));
      out.append(QChar(QChar::lowSurrogate(code)));
    } else {
      out.append(QChar(static_cast<char16_t>(code)));
    }
    i = j;
  }
  return out;
}
