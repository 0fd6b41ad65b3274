// Station lines: narrow text "name|url". The name is everything before the
// first '|', the URL everything after it; nothing is trimmed or checked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest URL part taken for playing, in narrow characters (bytes).
inline constexpr std::size_t kMaxStationUrlLength = 255;

// Empty for a line without '|'.
std::string StationNamePart(const std::string& line);
// At most kMaxStationUrlLength characters; the whole line (cut the same way)
// when it has no '|'.
std::string StationUrlPart(const std::string& line);

// Whole lines, case-insensitively, in the user's locale. The order of lines
// that compare equal is kept.
void SortStationLines(std::vector<std::string>& lines);

// The name of the last line that contains urlToPlay (case-sensitively,
// anywhere in the line); currentName when urlToPlay is empty or no line has it.
std::string DeriveStationName(const std::vector<std::string>& lines, const std::string& urlToPlay,
                              const std::string& currentName);

// The four stations of a fresh install, in their fixed order. Chosen at
// build time (default_stations.cpp).
const std::vector<std::string>& DefaultStationLines();
