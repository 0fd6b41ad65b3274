// The registry back end, on Windows (on Linux cross-built with MinGW-w64 and
// run under Wine by scripts/test-windows.sh). Values live in
// HKEY_CURRENT_USER\<store>\<section>; each test uses a store of its own and
// removes it afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.h"
#include "settings_error_check.h"

namespace {

const std::string kSection = "Sorvela Radio Player 3";

// Gives each test a registry key of its own and helpers that look at it through the raw API, so
// that what Settings writes is checked without Settings reading it back.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart, and the test name keeps tests apart.
    store_ = "Sorvela Settings Test " + std::to_string(GetCurrentProcessId()) + " " +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an aborted run with the same id and name may have left; the result is ignored
    // because the key is usually absent.
    RegDeleteTreeA(HKEY_CURRENT_USER, store_.c_str());
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, store_.c_str()); }

  std::string SubKey(const std::string& section = kSection) const { return store_ + "\\" + section; }

  // False means the key could not be opened for reading, whether it is missing or refused.
  bool KeyExists(const std::string& path) const {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }

  struct Raw {
    // A value that cannot be read stays REG_NONE with no bytes, so it differs from every REG_SZ or
    // REG_DWORD a test expects.
    DWORD type = REG_NONE;
    std::string bytes;
    bool operator==(const Raw&) const = default;
  };
  // A value as the registry holds it, bytes and all.
  Raw Stored(const std::string& name) const {
    Raw raw;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SubKey().c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return raw;
    DWORD size = 0;
    // The first query gets the size alone, the second fills the buffer, and the last resize keeps
    // what was really delivered.
    if (RegQueryValueExA(k, name.c_str(), nullptr, &raw.type, nullptr, &size) == ERROR_SUCCESS) {
      raw.bytes.resize(size);
      RegQueryValueExA(k, name.c_str(), nullptr, &raw.type, reinterpret_cast<BYTE*>(raw.bytes.data()), &size);
      raw.bytes.resize(size);
    }
    RegCloseKey(k);
    return raw;
  }
  // Stores a value as another program (or regedit) might have.
  void Store(const std::string& name, DWORD type, const std::string& bytes) const {
    HKEY k = nullptr;
    // Creates the section when it is missing. A failing ASSERT leaves this helper only; the
    // calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SubKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The bytes go in exactly as given, without an added NUL, so a test can store unterminated or
    // short data.
    ASSERT_EQ(RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static std::string Dword(DWORD d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); }
  // REG_SZ data as the back end writes it, with the closing NUL counted: "1" takes two bytes.
  static std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

  std::string store_;
};

TEST_F(RegistryTest, FirstStartReadsDefaultsAndWritesTextAndDwordValues) {
  Settings s(store_);
  // The constructor makes the store's key but not the section below it.
  EXPECT_TRUE(KeyExists(store_));
  EXPECT_EQ(s.ReadString(kSection, "urltoplay", ""), "");
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 5), 5);
  EXPECT_TRUE(s.ReadBool(kSection, "bub", true));
  EXPECT_FALSE(KeyExists(SubKey())) << "reads must not create the section";

  s.WriteBool(kSection, "bub", true);
  s.WriteInteger(kSection, "volume", 5);
  s.WriteString(kSection, "urltoplay", "https://example.org:8000/stream");
  EXPECT_EQ(Stored("bub"), (Raw{REG_SZ, Sz("1")}));
  EXPECT_EQ(Stored("volume"), (Raw{REG_DWORD, Dword(5)}));
  EXPECT_EQ(Stored("urltoplay"), (Raw{REG_SZ, Sz("https://example.org:8000/stream")}));
  EXPECT_TRUE(s.ReadBool(kSection, "bub", false));
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 0), 5);
  EXPECT_EQ(s.ReadString(kSection, "urltoplay", ""), "https://example.org:8000/stream");
}

TEST_F(RegistryTest, ReadsEveryKindAsItsOperationDefines) {
  Settings s(store_);
  Store("t10", REG_SZ, Sz("10"));
  Store("spaced", REG_SZ, Sz(" -7 "));
  // One above the largest int, so the read falls back to the default 5.
  Store("huge", REG_SZ, Sz("2147483648"));
  Store("word", REG_SZ, Sz("yes"));
  Store("minus1", REG_DWORD, Dword(0xffffffff));
  // Stored with a capital V and read below as "volume", since value names ignore case.
  Store("Volume", REG_DWORD, Dword(7));
  Store("expand", REG_EXPAND_SZ, Sz("%HOME%"));
  // The explicit length 6 keeps the inner NUL; a plain literal would stop at "ab".
  Store("cut", REG_SZ, std::string("ab\0cd\0", 6));
  // Three bytes without a NUL; the read must stop at the stored size.
  Store("unterminated", REG_SZ, "xyz");

  const struct {
    const char* key;
    int def;
    int expected;
  } ints[] = {{"t10", 0, 10}, {"spaced", 0, -7}, {"huge", 5, 5},    {"word", 5, 5},
              {"minus1", 0, -1}, {"volume", 0, 7}, {"missing", 42, 42}};
  for (const auto& c : ints) EXPECT_EQ(s.ReadInteger(kSection, c.key, c.def), c.expected) << c.key;
  EXPECT_TRUE(s.ReadBool(kSection, "volume", false));
  EXPECT_EQ(s.ReadString(kSection, "expand", ""), "%HOME%");  // never expanded
  EXPECT_EQ(s.ReadString(kSection, "cut", ""), "ab");
  EXPECT_EQ(s.ReadString(kSection, "unterminated", ""), "xyz");
  EXPECT_EQ(s.ReadString("other section", "t10", "def"), "def");
}

TEST_F(RegistryTest, IntegerWriteKeepsTheStoredKind) {
  Settings s(store_);
  Store("volume", REG_SZ, Sz("10"));
  Store("f-size", REG_DWORD, Dword(8));
  s.WriteInteger(kSection, "volume", 11);
  // -2 is kept as its 32-bit two's complement, 0xfffffffe.
  s.WriteInteger(kSection, "f-size", -2);
  EXPECT_EQ(Stored("volume"), (Raw{REG_SZ, Sz("11")}));
  EXPECT_EQ(Stored("f-size"), (Raw{REG_DWORD, Dword(0xfffffffe)}));
  s.WriteString(kSection, "f-size", "9");  // a text write replaces any kind
  EXPECT_EQ(Stored("f-size"), (Raw{REG_SZ, Sz("9")}));
}

TEST_F(RegistryTest, ValueOfTheWrongKindIsAnErrorNamingTheKey) {
  Settings s(store_);
  Store("volume", REG_DWORD, Dword(5));
  Store("blob", REG_BINARY, "\x01\x02\x03");
  Store("multi", REG_MULTI_SZ, std::string("a\0\0", 3));
  // Two bytes under REG_DWORD miss the size check in the back end and count as the wrong kind.
  Store("short", REG_DWORD, "\x01\x02");
  // Two dwords make eight bytes, a kind the back end does not decode even though the number 1
  // would fit an int.
  Store("wide", REG_QWORD, Dword(1) + Dword(0));
  ExpectErrorNamingKey([&] { s.ReadString(kSection, "volume", ""); }, "volume");
  for (const char* key : {"blob", "multi", "short", "wide"}) {
    ExpectErrorNamingKey([&] { s.ReadString(kSection, key, ""); }, key);
    ExpectErrorNamingKey([&] { s.ReadInteger(kSection, key, 0); }, key);
    ExpectErrorNamingKey([&] { s.ReadBool(kSection, key, false); }, key);
  }
  s.WriteInteger(kSection, "blob", 3);  // simply replaced
  EXPECT_EQ(Stored("blob"), (Raw{REG_DWORD, Dword(3)}));
}

TEST_F(RegistryTest, TextsAreStoredToTheirFirstNulAndRoundTrip) {
  // The literal with \xe1 is split because the d after it is a hex digit and would otherwise join
  // the escape.
  const std::string values[] = {
      "C:\\Program Files\\\"quoted\"",
      "two\nlines\r\nand a CR\r",
      "R\xe1" "dio",  // a narrow (code page) byte above ASCII
      "",
  };
  {
    // This object is gone before the next one reads, so the values must come from the registry.
    Settings s(store_);
    for (std::size_t i = 0; i < std::size(values); ++i) s.WriteString(kSection, "v" + std::to_string(i), values[i]);
    // Twelve characters: six, the NUL, then five more that must not be stored.
    s.WriteString(kSection, "nul", std::string("before\0after", 12));
  }
  Settings s(store_);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(s.ReadString(kSection, "v" + std::to_string(i), "def"), values[i]) << i;
  }
  EXPECT_EQ(Stored("nul"), (Raw{REG_SZ, Sz("before")}));
}

// A key name longer than the registry allows cannot be created: the write
// fails, naming the value, and reads give the default.
TEST_F(RegistryTest, SectionThatCannotBeCreatedFailsAtTheWriteNamingTheKey) {
  Settings s(store_);
  // 300 characters, above the registry's limit of 255 for one key name.
  const std::string tooLong(300, 's');
  // The back end treats a section it cannot open like a missing one, so a read does not throw
  // here.
  EXPECT_EQ(s.ReadString(tooLong, "skin", "none"), "none");
  ExpectErrorNamingKey([&] { s.WriteString(tooLong, "skin", "Dark"); }, "skin");
  ExpectErrorNamingKey([&] { s.WriteInteger(tooLong, "volume", 3); }, "volume");
}

// A test's store below a root of its own, as the window's tests keep theirs:
// the store's own key is never made.
TEST_F(RegistryTest, ARootFromTheEnvironmentHoldsTheStore) {
  // This key lies beside the store's, not below it, so TearDown does not reach it and the test
  // deletes it itself.
  const std::string root = store_ + " root";
  // The back end reads the variable when it is constructed, so it must be set before Settings is.
  ASSERT_EQ(_putenv_s("SORVELA_REGISTRY_ROOT", root.c_str()), 0);
  {
    Settings s(store_);
    s.WriteInteger(kSection, "volume", 9);
    EXPECT_EQ(s.ReadInteger(kSection, "volume", 5), 9);
  }
  ASSERT_EQ(_putenv_s("SORVELA_REGISTRY_ROOT", ""), 0);
  EXPECT_TRUE(KeyExists(root + "\\" + store_ + "\\" + kSection));
  // Must come before the next check, whose Settings creates this very key.
  EXPECT_FALSE(KeyExists(store_));
  EXPECT_EQ(Settings(store_).ReadInteger(kSection, "volume", 5), 5);
  RegDeleteTreeA(HKEY_CURRENT_USER, root.c_str());
}

}  // namespace
