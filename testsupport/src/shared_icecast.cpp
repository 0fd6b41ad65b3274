/*
 * Keeps the server in one pointer that SetUp fills and TearDown empties, so Server may be called
 * only in between.
 */
#include "shared_icecast.h"

#include <memory>

namespace testsupport {

namespace {
std::unique_ptr<icecastfixture::IcecastServer> server;
}  // namespace

// GoogleTest takes ownership of the environment and deletes it.
void SharedIcecast::Register(std::vector<IcecastMount> mounts) {
  ::testing::AddGlobalTestEnvironment(new SharedIcecast(std::move(mounts)));
}

icecastfixture::IcecastServer& SharedIcecast::Server() { return *server; }

void SharedIcecast::SetUp() {
  server = std::make_unique<icecastfixture::IcecastServer>();
  std::string error;
  ASSERT_TRUE(server->Start(&error)) << error;
  for (const IcecastMount& m : mounts_) {
    ASSERT_TRUE(server->AddMount(m.mount, m.codec, m.toneHz, m.stationName, &error)) << error;
  }
  // A second pass, so all mounts are added before the first wait; each title is set once its mount
  // is live.
  for (const IcecastMount& m : mounts_) {
    ASSERT_TRUE(server->WaitMountLive(m.mount, 20000)) << m.mount;
    if (!m.title.empty()) {
      ASSERT_TRUE(server->SetTitle(m.mount, m.title)) << m.mount;
    }
  }
}

void SharedIcecast::TearDown() {
  if (server) server->Stop();
  server.reset();
}

}  // namespace testsupport
