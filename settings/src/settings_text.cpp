/*
 * Reads and edits settings text as a list of raw lines. Parse splits the bytes, Entries groups the
 * lines into headers, values and the rest, Get decodes the matching value, and Put splices a new
 * line in before Format joins everything again. The lines are the sole state: entries are rebuilt
 * on each call, and their line indexes hold only until the list changes.
 */
#include "settings_text.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string StripCr(const std::string& line) {
  if (!line.empty() && line.back() == '\r') return line.substr(0, line.size() - 1);
  return line;
}

std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

// Folds A to Z alone, whatever the locale; bytes above ASCII must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A line that can go on with a hex value: hex digits, commas and blanks,
// perhaps ending with a backslash itself.
bool IsHexContinuation(const std::string& line) {
  const std::string t = TrimRight(TrimLeft(StripCr(line)));
  return !t.empty() && t.find_first_not_of("0123456789abcdefABCDEF, \t\\") == std::string::npos;
}

// Reads a quoted string starting at s[pos] == '"'; on success pos is just
// past the closing quote. Besides \\ and \" we read \n and \r, which is how
// we write line breaks so that a value never spans lines; any other
// backslash is taken literally.
std::optional<std::string> ReadQuoted(const std::string& s, std::size_t& pos) {
  // On failure pos keeps its old value, so callers must test the result before using it.
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return out;
    }
    // Pairs are consumed from the left, so two backslashes followed by n give a backslash and an
    // n, not a line break. A backslash that is the last character falls through and is kept
    // literally.
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      if (n == '\\' || n == '"') {
        out += n;
        ++i;
        continue;
      }
      if (n == 'n' || n == 'r') {
        out += n == 'n' ? '\n' : '\r';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return std::nullopt;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\0') break;  // a registry text ends at its first NUL
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::optional<std::vector<unsigned char>> ReadHexBytes(const std::string& s) {
  std::vector<unsigned char> bytes;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && IsBlank(s[i])) ++i;
  };
  skipBlanks();
  // Nothing after the colon is a valid empty list, unlike nothing after a comma.
  if (i == s.size()) return bytes;
  for (;;) {
    skipBlanks();
    if (i >= s.size()) return std::nullopt;  // a trailing comma
    int hi = HexDigit(s[i]);
    // A byte needs exactly two digits. The bound check turns a lone last digit into -1, and "a,00"
    // fails because the comma is no digit.
    int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    i += 2;
    skipBlanks();
    if (i == s.size()) return bytes;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
}

StoredValue TextFromBytes(const std::vector<unsigned char>& bytes, StoredValue::Kind kind) {
  StoredValue v;
  v.kind = kind;
  for (unsigned char b : bytes) {
    // Bytes after the first zero are dropped: 61,62,00 gives "ab", and so does a list without the
    // zero.
    if (b == 0) break;
    v.text += static_cast<char>(b);
  }
  return v;
}

// nullopt: the value is deleted ("name"=-). Unreadable data is kind Other.
std::optional<StoredValue> Decode(const std::string& rawData) {
  const std::string data = TrimRight(TrimLeft(rawData));
  StoredValue other;
  if (data == "-") return std::nullopt;
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    std::optional<std::string> text = ReadQuoted(data, pos);
    // Text left after the closing quote makes the whole value unreadable.
    if (!text || pos != data.size()) return other;
    StoredValue v;
    v.kind = StoredValue::Kind::Text;
    v.text = *text;
    return v;
  }
  // Matches at position 0 only and is case-sensitive, so "DWORD:" ends up as kind Other.
  if (data.rfind("dword:", 0) == 0) {
    std::string digits = data.substr(6);
    // Eight hex digits are the most that fit 32 bits, so the loop below cannot overflow. Fewer are
    // accepted: "dword:a" is 10.
    if (digits.empty() || digits.size() > 8) return other;
    std::uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return other;
      n = n * 16 + static_cast<std::uint32_t>(d);
    }
    StoredValue v;
    v.kind = StoredValue::Kind::Dword;
    v.dword = n;
    return v;
  }
  if (data.rfind("hex", 0) == 0) {
    std::size_t colon = data.find(':');
    if (colon == std::string::npos) return other;
    // What stands between "hex" and the colon picks the kind: "hex(2):" gives "(2)", while plain
    // "hex:" gives an empty type that matches no case below and stays Other.
    std::string type = data.substr(3, colon - 3);
    std::optional<std::vector<unsigned char>> bytes = ReadHexBytes(data.substr(colon + 1));
    if (!bytes) return other;
    if (type == "(1)") return TextFromBytes(*bytes, StoredValue::Kind::Text);
    if (type == "(2)") return TextFromBytes(*bytes, StoredValue::Kind::ExpandText);
    if (type == "(4)" && bytes->size() == 4) {
      StoredValue v;
      v.kind = StoredValue::Kind::Dword;
      // The lowest byte comes first: 0c,00,00,00 is 12.
      v.dword = static_cast<std::uint32_t>((*bytes)[0]) | static_cast<std::uint32_t>((*bytes)[1]) << 8 |
                static_cast<std::uint32_t>((*bytes)[2]) << 16 | static_cast<std::uint32_t>((*bytes)[3]) << 24;
      return v;
    }
  }
  return other;
}

}  // namespace

// Collects the digits as a positive 64-bit number and applies the sign last, so -2147483648 is
// accepted while 2147483648 is not.
std::optional<int> ParseSettingsInteger(const std::string& text) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == end) return std::nullopt;
  std::int64_t n = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
    // Checked after every digit so that a long run of digits cannot overflow the 64-bit sum. The
    // bound is one above the largest int because the smallest int has that magnitude.
    if (n > static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (negative) n = -n;
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(n);
}

RegFile RegFile::Parse(const std::string& bytes) {
  RegFile f;
  std::size_t start = 0;
  // A final line end adds no empty line, and a last line without one is still kept. Format ends
  // every line with '\n', so such a file gains its final line end when written back.
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string::npos) {
      f.lines_.push_back(bytes.substr(start));
      break;
    }
    f.lines_.push_back(bytes.substr(start, nl - start));
    start = nl + 1;
  }
  return f;
}

std::string RegFile::Format() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}

// Walks the lines once and covers each by exactly one entry, in file order; a continued hex value
// takes several lines and moves the index past them.
std::vector<RegFile::Entry> RegFile::Entries() const {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Entry e;
    e.first = e.last = i;
    const std::string t = TrimRight(TrimLeft(StripCr(lines_[i])));
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      e.type = Entry::Type::Header;
      e.text = t.substr(1, t.size() - 2);
    } else if (!t.empty() && (t[0] == '"' || t[0] == '@')) {
      std::size_t pos = 0;
      std::optional<std::string> name;
      if (t[0] == '@') {
        // '@' stands for the key's default value, which callers address by an empty name.
        name = std::string();
        pos = 1;
      } else {
        name = ReadQuoted(t, pos);
      }
      while (name && pos < t.size() && IsBlank(t[pos])) ++pos;
      if (name && pos < t.size() && t[pos] == '=') {
        e.type = Entry::Type::Value;
        e.text = *name;
        e.data = t.substr(pos + 1);
        // hex data may go on over lines that end with a backslash; only a
        // line of hex bytes goes on with it, so a dangling backslash never
        // swallows the next value or section
        const bool isHex = TrimLeft(e.data).rfind("hex", 0) == 0;
        // Each round drops the backslash and appends the next line trimmed: "hex:00,01,02,\" and "
        // 03,04" become "hex:00,01,02,03,04".
        while (isHex && !e.data.empty() && e.data.back() == '\\' && e.last + 1 < lines_.size() &&
               IsHexContinuation(lines_[e.last + 1])) {
          e.data.pop_back();
          ++e.last;
          e.data += TrimRight(TrimLeft(StripCr(lines_[e.last])));
        }
        i = e.last;
      }
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::optional<StoredValue> RegFile::Get(const std::string& keyPath, const std::string& name) const {
  std::optional<StoredValue> found;
  bool inSection = false;
  for (const Entry& e : Entries()) {
    if (e.type == Entry::Type::Header) {
      // Set anew at every header, so a section that appears twice is searched in both places.
      inSection = SameName(e.text, keyPath);
    } else if (e.type == Entry::Type::Value && inSection && SameName(e.text, name)) {
      // Assigned even when Decode gives nullopt, so a later deletion line cancels an earlier
      // value.
      found = Decode(e.data);
    }
  }
  return found;
}

void RegFile::PutText(const std::string& keyPath, const std::string& name, const std::string& text) {
  Put(keyPath, name, Quote(text));
}

void RegFile::PutDword(const std::string& keyPath, const std::string& name, std::uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", value);
  Put(keyPath, name, std::string("dword:") + hex);
}

void RegFile::Put(const std::string& keyPath, const std::string& name, const std::string& data) {
  const std::string nameText = name.empty() ? std::string("@") : Quote(name);
  std::string line = nameText + "=" + data;

  // Points into entries below, which must stay alive and unchanged until the splice is done.
  const Entry* lastValue = nullptr;
  std::optional<std::size_t> sectionEnd;  // line index just past the last block of the section
  bool inSection = false;
  const std::vector<Entry> entries = Entries();
  for (const Entry& e : entries) {
    if (e.type == Entry::Type::Header) {
      inSection = SameName(e.text, keyPath);
      // Lets a section without values take its first one right after the header.
      if (inSection) sectionEnd = e.last + 1;
      continue;
    }
    if (!inSection) continue;
    if (e.type == Entry::Type::Value) {
      // The last duplicate is the one Get reports, so replacing an earlier one would leave the
      // write without effect.
      if (SameName(e.text, name)) lastValue = &e;
      sectionEnd = e.last + 1;  // after the section's last value, not its trailing blank lines
    }
  }

  if (lastValue) {
    // Keep the line end style of the line we replace.
    const std::string& old = lines_[lastValue->last];
    // Has to happen before the erase, since old refers to a line that is about to go.
    if (!old.empty() && old.back() == '\r') line += '\r';
    // Removes the value's whole span, continuation lines included, then puts the new line where
    // the span began.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(lastValue->first),
                 lines_.begin() + static_cast<std::ptrdiff_t>(lastValue->last) + 1);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastValue->first), line);
    return;
  }
  if (sectionEnd) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), line);
    return;
  }
  // An empty file becomes four lines: REGEDIT4, a blank one, the header and the value. With other
  // content, a blank line is added only if the last line is not blank already.
  if (lines_.empty()) lines_.push_back("REGEDIT4");
  if (!StripCr(lines_.back()).empty()) lines_.push_back("");
  lines_.push_back("[" + keyPath + "]");
  lines_.push_back(line);
}
