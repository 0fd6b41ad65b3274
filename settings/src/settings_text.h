// The REGEDIT4 text form of the per-user file back end, kept apart from the
// file handling so the format can be read and checked on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend.h"

// A number stored as text: optional spaces or tabs around an optional sign
// and decimal digits, within the range of int. Anything else is not a number.
std::optional<int> ParseSettingsInteger(const std::string& text);

// One settings.reg, line by line. Lines it does not understand (comments,
// other sections, unknown kinds, blank lines) are kept as they are; only the
// value being written is replaced or added.
class RegFile {
 public:
  static RegFile Parse(const std::string& bytes);
  std::string Format() const;

  // keyPath is the bracketed key without brackets, e.g. HKEY_CURRENT_USER\a\b.
  // Key paths and value names compare case-insensitively, as in the registry;
  // when a value appears twice the later one counts, as an import would do.
  std::optional<StoredValue> Get(const std::string& keyPath, const std::string& name) const;
  void PutText(const std::string& keyPath, const std::string& name, const std::string& text);
  void PutDword(const std::string& keyPath, const std::string& name, std::uint32_t value);

 private:
  struct Entry {
    enum class Type { Header, Value, Other };
    Type type = Type::Other;
    std::size_t first = 0, last = 0;  // raw lines it spans
    std::string text;                 // Header: key path; Value: name
    std::string data;                 // Value: the data after '=', continuations joined
  };
  std::vector<Entry> Entries() const;
  void Put(const std::string& keyPath, const std::string& name, const std::string& data);

  std::vector<std::string> lines_;  // without '\n'; a CR of CR LF stays on the line
};
