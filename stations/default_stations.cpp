// The stations of a fresh install: "name|url", written to radio.cfg in this
// order. Packagers may replace this file (SORVELA_DEFAULT_STATIONS_SOURCE);
// keep four lines, each URL HTTPS with an explicit port and the path /stream.
#include "station_lines.h"

const std::vector<std::string>& DefaultStationLines() {
  static const std::vector<std::string> lines = {
      "Smooth Jazz Florida|https://us4.internet-radio.com:8266/stream",
      "Classic Rock Florida|https://us4.internet-radio.com:8258/stream",
      "Dance UK Radio|https://uk2.internet-radio.com:8024/stream",
      "Radio Bloodstream|https://uk1.internet-radio.com:8294/stream",
  };
  return lines;
}
