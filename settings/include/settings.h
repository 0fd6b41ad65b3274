// The per-user settings store: one store key, sectioned key/value pairs of
// three kinds (text, integer, boolean). Nothing is cached: every operation
// opens the section for the duration of the call, so a value written is
// seen by the next read at once.
//
// On Windows it lives in the registry (HKEY_CURRENT_USER\<store>\<section>);
// elsewhere in one per-user file in REGEDIT4 text form,
// $XDG_CONFIG_HOME/<store>/settings.reg (default ~/.config/<store>/...).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

// Every failure names the key it was about.
class SettingsError : public std::runtime_error {
 public:
  SettingsError(const std::string& key, const std::string& what)
      : std::runtime_error(what), key_(key) {}
  const std::string& Key() const { return key_; }

 private:
  std::string key_;
};

class Settings {
 public:
  // Opens (and creates when missing) the store key `store`.
  explicit Settings(const std::string& store);
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def);
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  int ReadInteger(const std::string& section, const std::string& key, int def);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  bool ReadBool(const std::string& section, const std::string& key, bool def);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  class Backend;

 private:
  std::unique_ptr<Backend> backend_;
};
