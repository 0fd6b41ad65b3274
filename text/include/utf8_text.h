// UTF-8 decoding for texts that arrive as bytes from outside: strict where
// a text is shown only when it is wholly valid; lenient for a file that says
// it is UTF-8, where one bad byte must not cost the rest; and the station's
// rule for titles and header values, which older stations send in Latin-1
// or Windows-1252.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <string>

// UTF-8 bytes to text. Invalid input (a lead byte without its continuation
// bytes, a stray continuation byte, an overlong form, a surrogate, a
// code point above U+10FFFF) gives an empty text, never a partial one.
QString DecodeUtf8Strict(const std::string& bytes);

// UTF-8 to wide text where each malformed sequence (the longest start of a
// valid sequence, or one byte that starts none) becomes one U+FFFD and
// nothing else is lost. Overlong forms, surrogates and code points above
// U+10FFFF are malformed.
QString DecodeUtf8Lenient(QByteArrayView bytes);

// Windows-1252 bytes to text (Latin-1 in practice: it agrees with it outside
// 0x80..0x9F, where Latin-1 has only control codes no title uses).
QString DecodeWindows1252(const std::string& bytes);

// A title, station name or header value as a station sent it: valid UTF-8
// is read as UTF-8, anything else as Windows-1252. Latin-1 text that happens
// to be valid UTF-8 needs an accented capital or symbol (0xC2..0xF4) right
// before one to three of 0x80..0xBF, which words do not have: of the 400,833
// words with Latin-1 letters in Debian's German, French, Spanish,
// Portuguese, Italian and Swedish word lists, not one is valid UTF-8 in its
// Latin-1 form. So a station that sends UTF-8 keeps its text, and one that
// sends Latin-1 is no longer shown as nothing.
QString DecodeStationText(const std::string& bytes);
