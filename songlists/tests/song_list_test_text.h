// The song list tests' ways of writing texts and bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <ostream>
#include <string_view>

// Readable failure messages for wide texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace song_list_test {

// The size is passed in, so NUL bytes inside the text are kept.
inline QByteArray Bytes(const char* text, qsizetype size) { return QByteArray(text, size); }
template <std::size_t N>
inline QByteArray Bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, which is left out; NULs written inside the literal stay.
  return QByteArray(text, N - 1);
}

// Shifting splits each code unit the same way on every machine, and an unpaired surrogate passes
// through unchanged.
inline QByteArray Utf16(std::u16string_view text, bool bigEndian) {
  QByteArray out;
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out.append(bigEndian ? hi : lo);
    out.append(bigEndian ? lo : hi);
  }
  return out;
}
// A plain literal ends at its first NUL here; a text with one inside needs the sv suffix.
inline QByteArray Le(std::u16string_view text) { return "\xFF\xFE" + Utf16(text, false); }
inline QByteArray Be(std::u16string_view text) { return "\xFE\xFF" + Utf16(text, true); }

inline QStringList L(std::initializer_list<const char16_t*> entries) {
  QStringList list;
  for (const char16_t* e : entries) list << QString::fromUtf16(e);
  return list;
}

}  // namespace song_list_test
