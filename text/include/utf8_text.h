// Strict UTF-8 decoding for texts that arrive as bytes from outside (a
// stream's title, say).
#pragma once

#include <QString>
#include <string>

// UTF-8 bytes to text. Invalid input (a lead byte without its continuation
// bytes, a stray continuation byte, an overlong form, a surrogate, a
// code point above U+10FFFF) gives an empty text, never a partial one.
QString DecodeUtf8Strict(const std::string& bytes);
