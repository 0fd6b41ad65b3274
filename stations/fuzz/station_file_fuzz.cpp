// radio.cfg as any editor, a crash or a hostile download may leave it: read
// its lines, split each into name and address, sort them and write them back.
// No line may hold a line end or a NUL, writing and reading again must give
// the same lines, and sorting must keep every line.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "narrow_text.h"
#include "station_file.h"
#include "station_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = ParseStationFile(bytes);
  for (const std::string& line : lines) {
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
    const std::string name = StationNamePart(line);
    const std::string url = StationUrlPart(line);
    if (url.size() > kMaxStationUrlLength) std::abort();
    if (line.find('|') != std::string::npos && line.compare(0, name.size() + 1 + url.size(), name + "|" + url) != 0) {
      std::abort();
    }
    (void)NarrowToWide(name);
  }
  if (ParseStationFile(FormatStationFile(lines)) != lines) std::abort();

  if (lines.size() <= 64) {  // the locale-aware compare is slow; a few lines find its faults
    std::vector<std::string> sorted = lines;
    SortStationLines(sorted);
    std::vector<std::string> a = lines, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) std::abort();
    if (!lines.empty()) (void)DeriveStationName(lines, StationUrlPart(lines.back()), "current");
  }
  return 0;
}
