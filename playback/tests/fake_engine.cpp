/*
 * Plays the audio engine from a script, through plain functions that all work on the one
 * FakeEngine under its mutex. An open takes the next script from the queue and turns it into a
 * live stream; position, tag and sync calls then look that stream up by handle, and freeing it
 * makes the handle unknown again. Calls that change what a test may wait for notify `changed`,
 * which wakes WaitFor as well as opens blocked until a cancel. Tag and last error are kept per
 * thread, so workers running side by side do not mix them up.
 */
#include "fake_engine.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

namespace fake {
namespace {

thread_local uint32_t threadTag = 0;
// Read by ErrorGetCode without the lock: a worker asks right after its own open, and an open on
// another thread cannot overwrite the answer.
thread_local int threadError = 0;

// The calling thread's copy of the tags it asked for last. Under a thread
// key, not a thread_local string: MinGW-w64 destroys a thread_local after
// its thread's storage is gone, which corrupts the heap.
std::string& TagCopy() {
  static const pthread_key_t key = [] {
    pthread_key_t made{};
    if (pthread_key_create(&made, [](void* copy) { delete static_cast<std::string*>(copy); }) != 0) std::abort();
    return made;
  }();
  auto* copy = static_cast<std::string*>(pthread_getspecific(key));
  // A thread's first tag call finds null and makes its string; the key's destructor deletes it
  // when the thread ends.
  if (copy == nullptr) {
    copy = new std::string;
    if (pthread_setspecific(key, copy) != 0) std::abort();
  }
  return *copy;
}

FakeEngine& E() { return FakeEngine::Get(); }

uint32_t GetVersion() {
  std::lock_guard lock(E().mutex);
  return E().version;
}

int Init(int, uint32_t, uint32_t, void*, const void*) {
  std::lock_guard lock(E().mutex);
  ++E().initCalls;
  return E().initResult;
}

int Free() {
  {
    std::lock_guard lock(E().mutex);
    ++E().freeCalls;
    // Stays set until Reset, so an open that would wait for a cancel after this returns at once.
    E().freed = true;
    for (auto& stream : E().streams) stream.live = false;
  }
  E().changed.notify_all();
  return 1;
}

int SetConfig(uint32_t option, uint32_t value) {
  std::lock_guard lock(E().mutex);
  E().configs.emplace_back(option, value);
  return 1;
}

int SetConfigPtr(uint32_t, const void*) { return 1; }
int ErrorGetCode() { return threadError; }

uint32_t StreamCreateURL(const char* url, uint32_t, uint32_t, EngineDownloadProc, void*) {
  std::unique_lock lock(E().mutex);
  E().openedUrls.emplace_back(url);
  // An open without a script fails like a refused connection instead of blocking the test.
  if (E().opens.empty()) {
    threadError = ENGINE_ERROR_CONNECT;
    return 0;
  }
  OpenScript script = E().opens.front();
  E().opens.pop_front();
  // Other threads can see this count above 0 only while an open waits for its cancel, because the
  // wait is what releases the mutex. A test can therefore wait for it to know that a worker is
  // blocked.
  ++E().pendingOpens;
  E().changed.notify_all();
  const uint32_t tag = threadTag;
  if (script.waitForCancel) {
    // Looks through all recorded tags, so a cancel that came before the open began still ends it.
    auto cancelled = [&] {
      return E().freed ||
             std::find(E().cancelledTags.begin(), E().cancelledTags.end(), tag) != E().cancelledTags.end();
    };
    E().changed.wait(lock, cancelled);
    // With returnHandleAnyway the open falls through and succeeds despite the cancel, which leaves
    // the worker holding a stream it has to free itself.
    if (!script.returnHandleAnyway) {
      --E().pendingOpens;
      E().changed.notify_all();
      threadError = ENGINE_ERROR_CANCELLED;
      return 0;
    }
  }
  --E().pendingOpens;
  E().changed.notify_all();
  if (script.handle == 0) {
    threadError = script.error;
    return 0;
  }
  E().streams.push_back({script, 0, true});
  threadError = ENGINE_OK;
  return script.handle;
}

void SetThreadOpenTag(uint32_t tag) { threadTag = tag; }

void CancelOpens(uint32_t tag) {
  {
    std::lock_guard lock(E().mutex);
    E().cancelledTags.push_back(tag);
  }
  E().changed.notify_all();
}

int StreamFree(uint32_t handle) {
  int result = 0;
  {
    std::lock_guard lock(E().mutex);
    // Recorded before the lookup, so 0 and handles already freed show up in the record too; the
    // result is 1 only for a live stream.
    E().freedHandles.push_back(handle);
    if (auto* stream = E().Find(handle)) {
      stream->live = false;
      result = 1;
    }
  }
  E().changed.notify_all();
  return result;
}

uint64_t StreamGetFilePosition(uint32_t handle, uint32_t mode) {
  std::lock_guard lock(E().mutex);
  auto* stream = E().Find(handle);
  if (stream == nullptr) return 0xFFFFFFFFu;
  const auto& polls = stream->script.polls;
  // The index stops at the last entry: with two polls the reads use 0, 1, 1 and so on. The list
  // must hold at least one poll, or size() - 1 wraps.
  const Poll& poll = polls[std::min(stream->poll, polls.size() - 1)];
  switch (mode) {
    case ENGINE_FILEPOS_END:
      return poll.length;
    case ENGINE_FILEPOS_DOWNLOAD:
      return static_cast<uint64_t>(poll.download);
    case ENGINE_FILEPOS_CURRENT:
      // Moving on only here keeps length, download and current of one round from the same poll.
      // The default {1000, 800, 0} gives (800 - 0) * 100 / 1000 = 80, above the worker's 75, so
      // buffering ends after one round.
      ++stream->poll;  // the worker asks for this one last
      return static_cast<uint64_t>(poll.current);
    default:
      return 0xFFFFFFFFu;
  }
}

const char* ChannelGetTags(uint32_t handle, uint32_t kind) {
  std::lock_guard lock(E().mutex);
  auto* stream = E().Find(handle);
  if (stream == nullptr) return nullptr;
  const OpenScript& s = stream->script;
  const std::vector<std::string>* lines = nullptr;
  if (kind == ENGINE_TAG_HTTP && s.hasHttp) lines = &s.httpLines;
  if (kind == ENGINE_TAG_ICY && s.hasIcy) lines = &s.icyLines;
  if (lines != nullptr) {
    std::string& copy = TagCopy();
    copy.clear();
    // Each line ends in a zero and the list in one more: "a" and "b" become a, 0, b, 0, 0. An
    // empty list is a lone zero, where the reader stops at once.
    for (const auto& line : *lines) copy.append(line).push_back('\0');
    copy.push_back('\0');
    return copy.data();
  }
  if (kind == ENGINE_TAG_META && s.hasMeta) {
    std::string& copy = TagCopy();
    // Copied because the caller reads the text after the lock is gone, when ChangeMeta may already
    // be replacing the stream's own.
    copy = s.meta;
    return copy.c_str();
  }
  return nullptr;
}

uint32_t ChannelSetSync(uint32_t handle, uint32_t type, uint64_t, EngineSyncProc proc, void* user) {
  std::lock_guard lock(E().mutex);
  if (type != ENGINE_SYNC_META || E().Find(handle) == nullptr) return 0;
  E().syncs.push_back({handle, proc, user});
  E().changed.notify_all();
  // The count after adding serves as the sync's number, so success is never 0.
  return static_cast<uint32_t>(E().syncs.size());
}

int ChannelPlay(uint32_t handle, int) {
  std::lock_guard lock(E().mutex);
  E().plays.push_back(handle);
  E().changed.notify_all();
  return E().Find(handle) != nullptr ? 1 : 0;
}

uint32_t ChannelIsActive(uint32_t handle) {
  std::lock_guard lock(E().mutex);
  // Being live is enough: a stream counts as playing even before ChannelPlay, and as stopped once
  // freed.
  return E().Find(handle) != nullptr ? ENGINE_ACTIVE_PLAYING : ENGINE_ACTIVE_STOPPED;
}

uint32_t ChannelGetData(uint32_t, void*, uint32_t) { return 0xFFFFFFFFu; }

}  // namespace

FakeEngine& FakeEngine::Get() {
  static FakeEngine engine;
  return engine;
}

EngineApi FakeEngine::Api() {
  // The order must match EngineApi's members, since the table is filled by position.
  return EngineApi{GetVersion,      Init,         Free,       SetConfig,        SetConfigPtr,
                   ErrorGetCode,    StreamCreateURL, SetThreadOpenTag, CancelOpens, StreamFree,
                   StreamGetFilePosition, ChannelGetTags, ChannelSetSync, ChannelPlay, ChannelIsActive,
                   ChannelGetData};
}

void FakeEngine::Reset() {
  // Call this only when no thread is inside an open: a blocked one would lose the cancel it waits
  // for, and its later decrement would take pendingOpens below 0.
  std::lock_guard lock(mutex);
  version = ENGINE_VERSION;
  initResult = 1;
  opens.clear();
  initCalls = freeCalls = 0;
  configs.clear();
  freedHandles.clear();
  cancelledTags.clear();
  plays.clear();
  syncs.clear();
  openedUrls.clear();
  pendingOpens = 0;
  streams.clear();
  freed = false;
}

// The caller must hold the mutex and drop the pointer before releasing it, since a later open can
// move the vector's entries. Dead streams are skipped, so a later script may use the same handle
// again.
FakeEngine::Stream* FakeEngine::Find(uint32_t handle) {
  if (handle == 0) return nullptr;
  for (auto& stream : streams)
    if (stream.script.handle == handle && stream.live) return &stream;
  return nullptr;
}

void FakeEngine::ChangeMeta(uint32_t handle, const std::string& meta) {
  std::vector<Sync> toCall;
  {
    std::lock_guard lock(mutex);
    auto* stream = Find(handle);
    if (stream == nullptr) return;
    stream->script.hasMeta = true;
    stream->script.meta = meta;
    for (const Sync& sync : syncs)
      if (sync.handle == handle) toCall.push_back(sync);
  }
  // Called without the mutex, from a copy of the list: the callback reads the new title through
  // ChannelGetTags, which takes the same mutex and would deadlock.
  for (const Sync& sync : toCall) sync.proc(ENGINE_SYNC_META, handle, 0, sync.user);
}

}  // namespace fake
