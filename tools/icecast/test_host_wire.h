// The line protocol between the Windows tests under Wine and
// wine-test-host, the Linux side that runs Icecast and ffmpeg for them.
// A request is one line of words, each hex-encoded (titles and station
// names are any bytes), the first the command; the answer is one line,
// "ok" or "no", then hex-encoded words.
//   icecast                  -> ok PORT             (Icecast's port)
//   add MOUNT CODEC HZ NAME  -> ok | no REASON     (CODEC: mp3 aac vorbis opus flac)
//   live MOUNT MS            -> ok | no
//   remove MOUNT             -> ok | no
//   title MOUNT TITLE        -> ok | no
//   audio PATH SOURCE ARGS   -> ok | no REASON     (ffmpeg: lavfi SOURCE, ARGS, to PATH)
//   reset                    -> ok                  (removes the mounts this connection added)
#pragma once

#include <string>
#include <vector>

namespace icecastfixture::wire {

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out.empty() ? "-" : out;  // an empty word stays a word
}

inline bool Unhex(const std::string& text, std::string* out) {
  out->clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// One line (without its LF) into its decoded words; false when malformed.
inline bool Split(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string word;
    if (!Unhex(line.substr(start, end - start), &word)) return false;
    words->push_back(word);
    start = end + 1;
  }
  return true;
}

inline std::string Join(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += ' ';
    line += Hex(w);
  }
  return line + "\n";
}

}  // namespace icecastfixture::wire
