// What a back end of Settings stores and returns. The meaning of the kinds
// (text read as a number, integers kept as text) lives in settings.cpp, so
// the registry and the file back end cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings.h"

struct StoredValue {
  enum class Kind {
    Text,        // REG_SZ
    ExpandText,  // REG_EXPAND_SZ: read as text, never expanded
    Dword,       // REG_DWORD
    Other,       // raw bytes or anything else: no read operation accepts it
  };
  Kind kind = Kind::Other;
  std::string text;     // Text, ExpandText: the bytes up to the first NUL
  std::uint32_t dword = 0;
};

class Settings::Backend {
 public:
  virtual ~Backend() = default;
  // Missing section or value: nullopt. Failures throw SettingsError(key).
  virtual std::optional<StoredValue> Get(const std::string& section, const std::string& key) = 0;
  // Creates the section when missing. Failures throw SettingsError(key).
  virtual void PutText(const std::string& section, const std::string& key, const std::string& text) = 0;
  virtual void PutDword(const std::string& section, const std::string& key, std::uint32_t value) = 0;
};

// The back end of this platform for the store key `store`.
std::unique_ptr<Settings::Backend> MakeSettingsBackend(const std::string& store);
