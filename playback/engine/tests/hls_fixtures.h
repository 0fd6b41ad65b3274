// ID3 tags and segments for the HLS tests, built by hand so each test
// shows the bytes it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hlstest {

// One ID3v2 frame: its 4-letter id and body (v2.3 and v2.4 alike).
struct Id3Frame {
  std::string id;
  std::string body;
};
// A whole ID3v2.<version> tag (3 or 4) holding `frames`.
inline std::string Id3Tag(const std::vector<Id3Frame>& frames, int version = 4) {
  auto size4 = [&](std::size_t n, bool syncSafe) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
      const int shift = syncSafe ? 7 * (3 - i) : 8 * (3 - i);
      s[static_cast<std::size_t>(i)] = static_cast<char>((n >> shift) & (syncSafe ? 0x7F : 0xFF));
    }
    return s;
  };
  std::string body;
  for (const Id3Frame& f : frames) body += f.id + size4(f.body.size(), version >= 4) + std::string(2, '\0') + f.body;
  return std::string("ID3") + static_cast<char>(version) + '\0' + '\0' + size4(body.size(), true) + body;
}
// A text frame (TIT2, TPE1) in UTF-8 (encoding 3).
inline Id3Frame Text(const std::string& id, const std::string& utf8) { return {id, std::string(1, '\3') + utf8}; }
// The tag of a segment that carries "Artist - Title".
inline std::string TitleTag(const std::string& artist, const std::string& title) {
  return Id3Tag({Text("TPE1", artist), Text("TIT2", title)});
}

}  // namespace hlstest
