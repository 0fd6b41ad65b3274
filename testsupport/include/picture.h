// An image as rows of letters, so a test can state the pixels it expects
// and a failure prints where they differ.
#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace testsupport {

// '.' black, 'G' green, 'R' red, 'B' blue, 'W' white, 'Y' yellow, '?'
// anything else; alpha is ignored.
inline std::vector<std::string> Picture(const QImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y) | 0xFF000000u;
      if (p == qRgb(0, 0, 0)) row += '.';
      else if (p == qRgb(0, 255, 0)) row += 'G';
      else if (p == qRgb(255, 0, 0)) row += 'R';
      else if (p == qRgb(0, 0, 255)) row += 'B';
      else if (p == qRgb(255, 255, 255)) row += 'W';
      else if (p == qRgb(255, 255, 0)) row += 'Y';
      else row += '?';
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace testsupport
