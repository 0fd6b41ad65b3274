// The per-user settings store: one store key, sectioned key/value pairs of
// three kinds (text, integer, boolean). Nothing is cached: every operation
// opens the section for the duration of the call, so a value written is
// seen by the next read at once.
//
// On Windows it lives in the registry (HKEY_CURRENT_USER\<store>\<section>;
// below HKEY_CURRENT_USER\<root> when SORVELA_REGISTRY_ROOT names one, as
// the tests do);
// elsewhere in one per-user file in REGEDIT4 text form,
// $XDG_CONFIG_HOME/<store>/settings.reg (default ~/.config/<store>/...).
//
// Kinds: texts are stored as text; integers as a dword, except that a value
// already stored as text stays text (decimal); booleans as the text "1"/"0".
// An integer read from text accepts spaces or tabs around an optional sign
// and decimal digits within the range of int; any other text reads as the
// default. A dword read as text, or raw bytes read as anything, is a
// SettingsError: a value of the wrong kind.
//
// The file back end: creating Settings creates the store's folder; the file
// comes with the first write, which also adds the section. Every write reads
// the file afresh and replaces it atomically (temporary file, fsync, rename;
// a new file gets mode 0600, a rewritten one keeps its mode and owner; a link
// is followed and stays a link), keeping every line it does not understand.
// Nothing but a regular file is ever replaced. Texts are narrow
// bytes, stored up to their first NUL; besides \\ and \" a line break is
// written as \n (and CR as \r), so a value is always one line. A file that
// exists but cannot be read is an error, never overwritten. A folder that
// cannot be created shows up at the first write, as an error naming the key.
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
