// settings.reg as any editor or a broken disk may leave it: read it, write
// one value into it, read again. The written value must read back as
// written, every other value must read as before, and the written form
// must read the same once saved and loaded again. (Names differ from each
// other in more than case, so each one stands for itself.)
//
// Input: 1 byte choosing the value's name and kind, 1 byte length L, L bytes
// of the value (its text, or its number), then the file.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "settings_text.h"

namespace {

const std::string kPath = "HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3";
const std::string kOtherPath = "HKEY_CURRENT_USER\\Sorvela Radio Player 3";
const std::string kNames[] = {"volume", "URLtoplay", "", "Say \"hi\"\\"};

bool Same(const std::optional<StoredValue>& a, const std::optional<StoredValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->kind == b->kind && a->text == b->text && a->dword == b->dword;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Blanks, an optional sign, decimal digits, blanks; within int.
std::optional<int> IntegerByTheRule(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string t = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  const bool negative = t[0] == '-';
  std::string digits = t.substr(t[0] == '-' || t[0] == '+' ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > 10) return std::nullopt;
  const long long n = (negative ? -1 : 1) * std::stoll(digits);
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& name = kNames[(data[0] & 0x7F) % std::size(kNames)];
  const bool asNumber = data[0] & 0x80;
  const std::size_t length = std::min<std::size_t>(data[1], size - 2);
  const std::string value(reinterpret_cast<const char*>(data + 2), length);
  const std::string bytes(reinterpret_cast<const char*>(data + 2 + length), size - 2 - length);

  RegFile file = RegFile::Parse(bytes);
  std::optional<StoredValue> before[std::size(kNames)];
  for (std::size_t i = 0; i < std::size(kNames); ++i) before[i] = file.Get(kPath, kNames[i]);
  const std::optional<StoredValue> beforeOther = file.Get(kOtherPath, name);

  StoredValue want;
  if (asNumber) {
    std::uint32_t n = 0;
    for (const char c : value) n = n * 31 + static_cast<unsigned char>(c);
    file.PutDword(kPath, name, n);
    want.kind = StoredValue::Kind::Dword;
    want.dword = n;
  } else {
    file.PutText(kPath, name, value);
    want.kind = StoredValue::Kind::Text;
    want.text = value.substr(0, value.find('\0'));
  }

  const RegFile reread = RegFile::Parse(file.Format());
  if (!Same(file.Get(kPath, name), want) || !Same(reread.Get(kPath, name), want)) std::abort();
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (!SameName(kNames[i], name) && !Same(reread.Get(kPath, kNames[i]), before[i])) std::abort();
  }
  // The same name in the parent key is another value.
  if (!Same(reread.Get(kOtherPath, name), beforeOther)) std::abort();
  if (ParseSettingsInteger(value) != IntegerByTheRule(value)) std::abort();
  return 0;
}
