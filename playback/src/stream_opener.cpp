#include "stream_opener.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "stream_title.h"

namespace {

// Generations are unique in the process: they double as engine open tags,
// which must never be reused.
std::atomic<uint32_t> nextGeneration{1};
std::atomic<StreamOpener::ThreadStarter> threadStarter{nullptr};

// Live worker threads of the process, for WaitForWorkers. Never destroyed:
// a detached worker may still be leaving while the process runs its exit
// handlers.
struct LiveWorkers {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};
LiveWorkers& Live() {
  static auto* live = new LiveWorkers;
  return *live;
}

// Woken when a report has been handled, or dropped unhandled.
struct Completion {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  void Signal() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return done; });
  }
};

void EmptyDownloadProc(const void*, uint32_t, void*) {}

constexpr std::chrono::milliseconds kBufferPollPause{20};

}  // namespace

struct MetaContext;

struct StreamOpener::Shared {
  EngineApi engine;
  PlayerReportSink* sink = nullptr;  // user-interface thread only

  // Guards posting to `relay`: nobody posts once shuttingDown is set, so the
  // relay can be deleted safely. Never held while waiting.
  std::mutex gate;
  QObject* relay = nullptr;
  std::atomic<bool> shuttingDown{false};

  // Reports on their way to the user-interface thread, in the order sent.
  // The posted call only says "drain": the data itself passes through this
  // mutex, where every thread (and ThreadSanitizer) can see the hand-over.
  struct Pending {
    PlayerReport report;
    std::shared_ptr<Completion> completion;  // null: nobody waits
  };
  std::mutex inboxMutex;
  std::deque<Pending> inbox;

  // Taken around "not cancelled? then store the handle" and around cancel,
  // so a worker cancelled before it stores its handle never stores it.
  std::mutex handleMutex;
  std::atomic<uint32_t> streamHandle{0};
  std::atomic<uint32_t> openerThread{0};

  uint32_t acceptedGeneration = 0;  // user-interface thread only

  struct Control {
    uint32_t generation = 0;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<Control> current;  // the latest worker; user-interface thread only

  // Sync contexts live as long as this object; streams never outlive it,
  // since BASS_Free runs before the window lets go of it.
  std::mutex metaMutex;
  std::vector<std::unique_ptr<MetaContext>> metaContexts;

  // On the user-interface thread: hands a report to the window unless it
  // is stale.
  void Deliver(const PlayerReport& report) {
    if (shuttingDown.load() || sink == nullptr || report.generation != acceptedGeneration) return;
    sink->HandlePlayerInfo(report);
  }

  // On the user-interface thread: handles every report that has arrived.
  void Drain() {
    for (;;) {
      Pending pending;
      {
        std::lock_guard lock(inboxMutex);
        if (inbox.empty()) return;
        pending = std::move(inbox.front());
        inbox.pop_front();
      }
      // The sender is released even when the handler throws.
      struct Release {
        Completion* completion;
        ~Release() {
          if (completion != nullptr) completion->Signal();
        }
      } release{pending.completion.get()};
      Deliver(pending.report);
    }
  }

  // Drops the reports still on their way (all, or those of one
  // generation) and releases their senders.
  void Discard(uint32_t generation = 0) {
    std::deque<Pending> dropped;
    {
      std::lock_guard lock(inboxMutex);
      for (auto it = inbox.begin(); it != inbox.end();) {
        if (generation == 0 || it->report.generation == generation) {
          dropped.push_back(std::move(*it));
          it = inbox.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (Pending& pending : dropped)
      if (pending.completion) pending.completion->Signal();
  }
};

// Lives on the user-interface thread; its queued Drain calls carry no data.
class ReportRelay : public QObject {
  Q_OBJECT

 public:
  explicit ReportRelay(StreamOpener::Shared* shared) : shared_(shared) {}
  Q_INVOKABLE void Drain() { shared_->Drain(); }

 private:
  StreamOpener::Shared* shared_;
};

struct MetaContext {
  std::weak_ptr<StreamOpener::Shared> shared;
  uint32_t generation;
};

namespace {

using Shared = StreamOpener::Shared;

// Posts a report. With `completion`, the caller waits on it afterwards.
// With `control`, nothing is posted once that worker is cancelled: the
// check and the push share the inbox lock with the cancel's purge, so a
// cancelled worker never waits for the user-interface thread.
bool Post(const std::shared_ptr<Shared>& shared, PlayerReport report, std::shared_ptr<Completion> completion,
          const Shared::Control* control) {
  std::lock_guard lock(shared->gate);
  if (shared->shuttingDown.load() || shared->relay == nullptr) return false;
  {
    std::lock_guard inboxLock(shared->inboxMutex);
    if (control != nullptr && control->cancelled.load()) return false;
    shared->inbox.push_back({std::move(report), std::move(completion)});
  }
  QMetaObject::invokeMethod(shared->relay, "Drain", Qt::QueuedConnection);
  return true;
}

// The engine's metadata callback, on an engine thread: hands a copy of the
// new title over and never waits.
void OnStreamMetaChanged(uint32_t sync, uint32_t channel, uint32_t data, void* user) {
  (void)sync;
  (void)data;
  auto* context = static_cast<MetaContext*>(user);
  std::shared_ptr<Shared> shared = context->shared.lock();
  if (!shared || shared->shuttingDown.load()) return;
  // The stream that changed, so a title never crosses over to another one.
  std::optional<std::string> title = ReadStreamTitle(shared->engine, channel);
  if (!title) return;
  Post(shared, PlayerReport{context->generation, kInfoSongTitle, 0, std::move(*title)}, nullptr, nullptr);
}

class Worker {
 public:
  Worker(std::shared_ptr<Shared> shared, std::shared_ptr<Shared::Control> control, std::string url)
      : shared_(std::move(shared)), control_(std::move(control)), url_(std::move(url)),
        engine_(shared_->engine), generation_(control_->generation) {}

  void Run() {
    OpenStreamWorker();
    uint32_t expected = generation_;
    shared_->openerThread.compare_exchange_strong(expected, 0);
  }

 private:
  bool Cancelled() const { return control_->cancelled.load() || shared_->shuttingDown.load(); }

  // The synchronous report: returns once the window has handled it (or
  // dropped it); false when this worker should stop.
  bool Report(int code, int32_t number, std::string text = {}) {
    if (Cancelled()) return false;
    auto completion = std::make_shared<Completion>();
    if (!Post(shared_, PlayerReport{generation_, code, number, std::move(text)}, completion, control_.get()))
      return false;
    completion->Wait();
    return !Cancelled();
  }

  void OpenStreamWorker() {
    engine_.SetThreadOpenTag(generation_);
    // The previous stream. Read under the cancel lock: a worker cancelled
    // before it got here must not free the stream of the worker after it.
    uint32_t previous;
    {
      std::lock_guard lock(shared_->handleMutex);
      if (control_->cancelled.load()) return;
      previous = shared_->streamHandle.load();
    }
    engine_.StreamFree(previous);
    if (!Report(kInfoConnecting, 0)) return;

    const uint32_t handle = engine_.StreamCreateURL(url_.c_str(), 0, ENGINE_STREAM_STATUS, EmptyDownloadProc, nullptr);
    const int error = engine_.ErrorGetCode();
    {
      std::lock_guard lock(shared_->handleMutex);
      if (!control_->cancelled.load()) shared_->streamHandle.store(handle);
    }
    if (control_->cancelled.load()) {
      // Stop came first: this stream is nobody's.
      if (handle != 0) engine_.StreamFree(handle);
      return;
    }
    if (handle == 0) {
      Report(kInfoOpenFailed, error);
      return;
    }

    for (;;) {
      const auto length = static_cast<uint32_t>(engine_.StreamGetFilePosition(handle, ENGINE_FILEPOS_END));
      if (length == 0xFFFFFFFFu) break;
      const auto download = static_cast<int64_t>(engine_.StreamGetFilePosition(handle, ENGINE_FILEPOS_DOWNLOAD));
      const auto current = static_cast<int64_t>(engine_.StreamGetFilePosition(handle, ENGINE_FILEPOS_CURRENT));
      // A length of 0 has no fill to speak of; take it as full rather than
      // divide by it.
      const int64_t progress = length == 0 ? 100 : (download - current) * 100 / static_cast<int64_t>(length);
      const auto reported = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(progress)));
      if (!Report(kInfoBuffering, reported)) return;
      if (static_cast<uint32_t>(reported) > 75) break;
      // A report is handled in microseconds, so without a pause this loop
      // would keep a core (and the window's repaints) busy for the whole
      // pre-buffer of a station without a burst.
      std::this_thread::sleep_for(kBufferPollPause);
    }

    const char* tags = engine_.ChannelGetTags(handle, ENGINE_TAG_HTTP);
    if (tags == nullptr) tags = engine_.ChannelGetTags(handle, ENGINE_TAG_ICY);
    if (tags != nullptr) {
      // Copy the lines first: the list belongs to this thread only until its
      // next tag call.
      std::vector<std::string> lines;
      for (const char* line = tags; *line != '\0'; line += lines.back().size() + 1) lines.emplace_back(line);
      for (const std::string& line : lines) {
        bool go = true;
        if (line.compare(0, 9, "icy-name:") == 0)
          go = Report(kInfoStationName, 0, line.substr(9));
        else if (line.compare(0, 7, "icy-br:") == 0)
          go = Report(kInfoBitrate, 0, "bitrate: " + line.substr(7));
        if (!go) return;
      }
    }

    if (std::optional<std::string> title = ReadStreamTitle(engine_, handle)) {
      if (!Report(kInfoSongTitle, 0, std::move(*title))) return;
    }
    if (Cancelled()) return;

    MetaContext* context;
    {
      std::lock_guard lock(shared_->metaMutex);
      shared_->metaContexts.push_back(std::make_unique<MetaContext>(MetaContext{shared_, generation_}));
      context = shared_->metaContexts.back().get();
    }
    engine_.ChannelSetSync(handle, ENGINE_SYNC_META, 0, OnStreamMetaChanged, context);
    engine_.ChannelPlay(handle, 0);
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Shared::Control> control_;
  std::string url_;
  const EngineApi& engine_;
  uint32_t generation_;
};

}  // namespace

std::optional<std::string> ReadStreamTitle(const EngineApi& engine, uint32_t handle) {
  const char* metadata = engine.ChannelGetTags(handle, ENGINE_TAG_META);
  if (metadata == nullptr) return std::nullopt;
  return ParseStreamTitle(metadata);
}

StreamOpener::StreamOpener(const EngineApi& engine, PlayerReportSink& sink)
    : engine_(engine), shared_(std::make_shared<Shared>()) {
  shared_->engine = engine;
  shared_->sink = &sink;
  shared_->relay = new ReportRelay(shared_.get());
  shared_->relay->setObjectName("PlayerReportRelay");
}

StreamOpener::~StreamOpener() {
  Shutdown();
  QObject* relay;
  {
    std::lock_guard lock(shared_->gate);
    relay = shared_->relay;
    shared_->relay = nullptr;
  }
  shared_->sink = nullptr;
  delete relay;
}

void StreamOpener::SetThreadStarter(ThreadStarter starter) { threadStarter.store(starter); }

uint32_t StreamOpener::Start(const std::string& url) {
  auto control = std::make_shared<Shared::Control>();
  control->generation = nextGeneration.fetch_add(1);
  shared_->current = control;
  shared_->acceptedGeneration = control->generation;
  shared_->openerThread.store(control->generation);
  {
    std::lock_guard lock(Live().mutex);
    ++Live().count;
  }
  try {
    std::function<void()> run = [worker = Worker(shared_, control, url)]() mutable {
      worker.Run();
      std::lock_guard lock(Live().mutex);
      --Live().count;
      Live().changed.notify_all();
    };
    if (ThreadStarter starter = threadStarter.load())
      starter(std::move(run));
    else
      std::thread(std::move(run)).detach();
  } catch (...) {
    // No thread (the system is out of them): no worker runs, so the next
    // Play must not beep for one, nor shutdown wait for it.
    shared_->openerThread.store(0);
    shared_->acceptedGeneration = 0;
    {
      std::lock_guard lock(Live().mutex);
      --Live().count;
    }
    Live().changed.notify_all();
    throw;
  }
  return control->generation;
}

void StreamOpener::CancelWorker() {
  shared_->acceptedGeneration = 0;
  const std::shared_ptr<Shared::Control> control = shared_->current;
  if (!control) return;
  {
    std::lock_guard lock(shared_->handleMutex);
    std::lock_guard inboxLock(shared_->inboxMutex);
    control->cancelled.store(true);
  }
  // A report it is waiting on is dropped now, not when the loop gets to it.
  shared_->Discard(control->generation);
  engine_.CancelOpens(control->generation);
  uint32_t expected = control->generation;
  shared_->openerThread.compare_exchange_strong(expected, 0);
}

uint32_t StreamOpener::AcceptedGeneration() const { return shared_->acceptedGeneration; }
uint32_t StreamOpener::StreamHandle() const { return shared_->streamHandle.load(); }
uint32_t StreamOpener::OpenerThread() const { return shared_->openerThread.load(); }

void StreamOpener::Shutdown() {
  {
    std::lock_guard lock(shared_->gate);
    shared_->shuttingDown.store(true);
  }
  shared_->Discard();
  CancelWorker();
}

bool StreamOpener::WaitForWorkers(std::chrono::milliseconds limit) {
  std::unique_lock lock(Live().mutex);
  return Live().changed.wait_for(lock, limit, [] { return Live().count == 0; });
}

#include "stream_opener.moc"
