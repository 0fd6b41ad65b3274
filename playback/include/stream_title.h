// The song title inside a stream's metadata text (its strict UTF-8 decoding
// for display is in utf8_text.h, included here).
#pragma once

#include <optional>
#include <string>

#include "utf8_text.h"

// The title of a metadata text such as "StreamTitle='Artist - Song';StreamUrl='';".
// With s the position of "StreamTitle=" and e that of the first ";" of the
// whole text (positions from 1, e = 0 when there is none), the title is the
// e - s - 14 characters from position s + 13: after "StreamTitle=" and the
// opening quote, up to two characters before that ";". A ";" before
// "StreamTitle=" or inside the title therefore cuts it. Empty when that
// length is 0 or less; cut where the text ends. No "StreamTitle=" at all:
// nullopt (nothing is reported).
std::optional<std::string> ParseStreamTitle(const std::string& metadata);
