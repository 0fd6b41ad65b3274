// One local Icecast for a whole test binary: started once before the first
// test (registering it as a GoogleTest environment), stopped after the last.
// A server that does not come up fails every test of the binary.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icecast_server.h"

namespace testsupport {

struct IcecastMount {
  std::string mount;
  icecastfixture::Codec codec;
  int toneHz;
  std::string stationName;
  std::string title;  // empty: none set
};

class SharedIcecast : public ::testing::Environment {
 public:
  // Registers the server with GoogleTest; call from main before RUN_ALL_TESTS.
  static void Register(std::vector<IcecastMount> mounts);
  // The running server (only between the environment's set-up and tear-down).
  static icecastfixture::IcecastServer& Server();

  void SetUp() override;
  void TearDown() override;

 private:
  explicit SharedIcecast(std::vector<IcecastMount> mounts) : mounts_(std::move(mounts)) {}
  std::vector<IcecastMount> mounts_;
};

}  // namespace testsupport
