// The Windows build's IcecastServer: the server and its feeders run on the
// Linux side (wine-test-host); this forwards each call there.
#include <map>

#include "icecast_server.h"
#include "test_host_client.h"

namespace icecastfixture {

namespace {

// These words are the keys ParseCodec looks up on the Linux side, so both lists must change
// together. A value outside the switch gives "", which that side refuses as an unknown codec.
const char* CodecName(Codec codec) {
  switch (codec) {
    case Codec::Mp3: return "mp3";
    case Codec::Aac: return "aac";
    case Codec::Vorbis: return "vorbis";
    case Codec::Opus: return "opus";
    case Codec::Flac: return "flac";
  }
  return "";
}

// Drops one leading slash at most, so "/mp3" and "mp3" share one name on the wire and one key in
// mounts_.
std::string Mount(const std::string& mount) { return !mount.empty() && mount[0] == '/' ? mount.substr(1) : mount; }

}  // namespace

IcecastServer::~IcecastServer() { Stop(); }

bool IcecastServer::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A nonzero port_ marks a started server, so a repeated Start sends nothing and keeps the
  // connection.
  if (port_ != 0) return true;
  if (fixedPort_ != 0) {
    *error = "the Linux side's Icecast listens where it was started; SetPort cannot move it";
    return false;
  }
  host_ = std::make_shared<TestHostClient>();
  std::vector<std::string> answer;
  if (!host_->Call({"icecast"}, &answer) || answer.size() != 1) {
    *error = answer.empty() ? "no answer" : answer[0];
    return false;
  }
  port_ = static_cast<uint16_t>(std::stoi(answer[0]));
  return true;
}

uint16_t IcecastServer::Port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

void IcecastServer::SetPort(uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  fixedPort_ = port;
}

std::string IcecastServer::Url(const std::string& mount) const {
  // Port() locks mutex_ itself, so this must not run with that non-recursive mutex held.
  return "http://127.0.0.1:" + std::to_string(Port()) + "/" + Mount(mount);
}

bool IcecastServer::AddMount(const std::string& mount, Codec codec, int toneHz, const std::string& stationName,
                             std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> answer;
  // host_ is null before Start and after Stop; the test short-circuits then and the error reads
  // "not started".
  if (!host_ || !host_->Call({"add", Mount(mount), CodecName(codec), std::to_string(toneHz), stationName}, &answer)) {
    *error = host_ && !answer.empty() ? answer[0] : "not started";
    return false;
  }
  mounts_[Mount(mount)].codec = codec;
  return true;
}

bool IcecastServer::WaitMountLive(const std::string& mount, int timeoutMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> answer;
  // mutex_ stays held for the whole wait, so calls from other threads, Stop included, block until
  // the host answers.
  return host_ && host_->Call({"live", Mount(mount), std::to_string(timeoutMs)}, &answer);
}

bool IcecastServer::RemoveMount(const std::string& mount) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> answer;
  mounts_.erase(Mount(mount));
  return host_ && host_->Call({"remove", Mount(mount)}, &answer);
}

bool IcecastServer::SetTitle(const std::string& mount, const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> answer;
  return host_ && host_->Call({"title", Mount(mount), title}, &answer);
}

void IcecastServer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_) {
    std::vector<std::string> answer;
    // The answer is ignored because the local state is cleared either way. Resetting host_ makes a
    // second Stop, such as the destructor's, skip the request, and port_ at 0 lets Start connect
    // again.
    host_->Call({"reset"}, &answer);
    host_.reset();
  }
  mounts_.clear();
  port_ = 0;
}

std::string IcecastServer::Folder() const { return ""; }

std::vector<pid_t> IcecastServer::ProcessIds() const { return {}; }

}  // namespace icecastfixture
