// The Windows back end: the per-user registry, HKEY_CURRENT_USER\<store>\<section>.
// The narrow (ANSI) functions keep values in the system code page, which is
// what the rest of the program means by narrow text.
#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend.h"

namespace {

std::string Reason(LONG code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0,
                           nullptr);
  std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &h_; }
  HKEY Get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// HKEY_CURRENT_USER\<store>, or <root>\<store> below it when
// SORVELA_REGISTRY_ROOT names a root: the registry's counterpart of the file
// back end's XDG_CONFIG_HOME, so a test keeps its settings to itself.
std::string StoreKey(const std::string& store) {
  const char* root = std::getenv("SORVELA_REGISTRY_ROOT");
  return root != nullptr && *root != '\0' ? std::string(root) + "\\" + store : store;
}

class RegistryBackend final : public Settings::Backend {
 public:
  explicit RegistryBackend(const std::string& store) : store_(StoreKey(store)) {
    // Opened with full access and created when missing; a failure shows up,
    // naming the key, at the first write.
    Key k;
    RegCreateKeyExA(HKEY_CURRENT_USER, store_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, k.Out(), nullptr);
  }

  std::optional<StoredValue> Get(const std::string& section, const std::string& key) override {
    Key k;
    // Reads never create the section.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SubKey(section).c_str(), 0, KEY_QUERY_VALUE, k.Out()) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    for (;;) {
      DWORD type = 0, size = 0;
      LONG rc = RegQueryValueExA(k.Get(), key.c_str(), nullptr, &type, nullptr, &size);
      if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (rc != ERROR_SUCCESS) throw Failure(key, "read", rc);
      std::vector<BYTE> data(static_cast<std::size_t>(size) + 1, 0);
      DWORD got = size;
      rc = RegQueryValueExA(k.Get(), key.c_str(), nullptr, &type, data.data(), &got);
      if (rc == ERROR_MORE_DATA) continue;  // it grew between the two calls
      if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (rc != ERROR_SUCCESS) throw Failure(key, "read", rc);

      StoredValue v;
      switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
          v.kind = type == REG_SZ ? StoredValue::Kind::Text : StoredValue::Kind::ExpandText;
          const char* p = reinterpret_cast<const char*>(data.data());
          v.text.assign(p, strnlen(p, got));
          break;
        }
        case REG_DWORD:
          if (got == sizeof(DWORD)) {
            DWORD d = 0;
            std::memcpy(&d, data.data(), sizeof d);
            v.kind = StoredValue::Kind::Dword;
            v.dword = d;
          }
          break;
        default:
          break;  // Kind::Other
      }
      return v;
    }
  }

  void PutText(const std::string& section, const std::string& key, const std::string& text) override {
    const std::size_t len = std::strlen(text.c_str());  // stored up to its first NUL, with the NUL
    Set(section, key, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(len + 1));
  }

  void PutDword(const std::string& section, const std::string& key, std::uint32_t value) override {
    DWORD d = value;
    Set(section, key, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
  }

 private:
  std::string SubKey(const std::string& section) const { return store_ + "\\" + section; }

  static SettingsError Failure(const std::string& key, const std::string& doing, LONG rc) {
    return SettingsError(key, "Failed to " + doing + " the setting \"" + key + "\": " + Reason(rc));
  }

  void Set(const std::string& section, const std::string& key, DWORD type, const BYTE* data, DWORD size) {
    Key k;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, SubKey(section).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, k.Out(),
                              nullptr);
    if (rc != ERROR_SUCCESS) throw Failure(key, "write", rc);
    rc = RegSetValueExA(k.Get(), key.c_str(), 0, type, data, size);
    if (rc != ERROR_SUCCESS) throw Failure(key, "write", rc);
  }

  std::string store_;
};

}  // namespace

std::unique_ptr<Settings::Backend> MakeSettingsBackend(const std::string& store) {
  return std::make_unique<RegistryBackend>(store);
}

#endif
