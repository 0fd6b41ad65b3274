/*
 * Turns typed reads and writes of settings into backend calls that get a value with its kind, put
 * text or put a 32-bit number. A read gives the caller's default when nothing is stored and throws
 * when the stored kind cannot serve. Nothing is cached here, so every call goes to the backend.
 */
#include "settings.h"

#include "backend.h"
#include "settings_text.h"

namespace {

bool IsText(const StoredValue& v) {
  return v.kind == StoredValue::Kind::Text || v.kind == StoredValue::Kind::ExpandText;
}

SettingsError WrongKind(const std::string& key) {
  return SettingsError(key, "The settings value \"" + key + "\" is a value of the wrong kind.");
}

}  // namespace

Settings::Settings(const std::string& store) : backend_(MakeSettingsBackend(store)) {}

Settings::~Settings() = default;

std::string Settings::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) {
  std::optional<StoredValue> v = backend_->Get(section, key);
  if (!v) return def;
  if (!IsText(*v)) throw WrongKind(key);
  return v->text;
}

void Settings::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  backend_->PutText(section, key, value);
}

int Settings::ReadInteger(const std::string& section, const std::string& key, int def) {
  std::optional<StoredValue> v = backend_->Get(section, key);
  if (!v) return def;
  switch (v->kind) {
    case StoredValue::Kind::Dword:
      return static_cast<int>(v->dword);
    case StoredValue::Kind::Text:
    case StoredValue::Kind::ExpandText:
      // Text that is not a number gives the default, not an error: "yes" read with def 5 is 5.
      return ParseSettingsInteger(v->text).value_or(def);
    case StoredValue::Kind::Other:
      break;
  }
  throw WrongKind(key);
}

void Settings::WriteInteger(const std::string& section, const std::string& key, int value) {
  // A number the user (or an older version) stored as text stays text.
  std::optional<StoredValue> v = backend_->Get(section, key);
  // Plain text alone keeps its kind; expandable text, an odd kind or a missing value becomes a
  // dword.
  if (v && v->kind == StoredValue::Kind::Text) {
    backend_->PutText(section, key, std::to_string(value));
  } else {
    backend_->PutDword(section, key, static_cast<std::uint32_t>(value));
  }
}

bool Settings::ReadBool(const std::string& section, const std::string& key, bool def) {
  // The default travels as 1 or 0, so unparsable text yields it too.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void Settings::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
