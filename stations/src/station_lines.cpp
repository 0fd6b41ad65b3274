/*
 * Splits station lines at their first '|', sorts them in the order of the user's language and
 * finds a name by a piece of the line. The functions share no state; DeriveStationName gets its
 * result through StationNamePart. Sorting arranges indices by keys computed once per line, then
 * moves the strings into place.
 */
#include "station_lines.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <numeric>

#include "narrow_text.h"

std::string StationNamePart(const std::string& line) {
  const std::size_t bar = line.find('|');
  return bar == std::string::npos ? std::string() : line.substr(0, bar);
}

std::string StationUrlPart(const std::string& line) {
  const std::size_t bar = line.find('|');
  // "Name|" gives start 5, the line's size, where substr returns an empty string rather than
  // throwing.
  const std::size_t start = bar == std::string::npos ? 0 : bar + 1;
  return line.substr(start, kMaxStationUrlLength);
}

void SortStationLines(std::vector<std::string>& lines) {
  // The C locale collates by code point, case and all; without a language
  // of the user's we take the neutral (root) order of English.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
  QCollator collator{locale};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<QCollatorSortKey> keys;
  keys.reserve(lines.size());
  for (const std::string& line : lines) keys.push_back(collator.sortKey(NarrowToWide(line)));

  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
  std::vector<std::string> sorted;
  sorted.reserve(lines.size());
  // Each index occurs once in order, so no line is read after its move.
  for (std::size_t i : order) sorted.push_back(std::move(lines[i]));
  lines = std::move(sorted);
}

std::string DeriveStationName(const std::vector<std::string>& lines, const std::string& urlToPlay,
                              const std::string& currentName) {
  std::string name = currentName;
  if (urlToPlay.empty()) return name;
  for (const std::string& line : lines) {
    // No break here: a later match must overwrite an earlier one.
    if (line.find(urlToPlay) != std::string::npos) name = StationNamePart(line);
  }
  return name;
}
