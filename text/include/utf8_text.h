// UTF-8 decoding for texts that arrive as bytes from outside: strict for a
// stream's title, which is shown only when it is wholly valid; lenient for a
// file that says it is UTF-8, where one bad byte must not cost the rest.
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
