// Shared by the tests of both back ends (file and registry).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings.h"

// Fails unless `f` throws a SettingsError that names `key` and says it.
template <typename F>
void ExpectErrorNamingKey(F f, const std::string& key) {
  try {
    f();
    ADD_FAILURE() << "no SettingsError for " << key;
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.Key(), key);
    EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
  }
}
