// Many Play/Stop cycles and station switches through the window's handlers,
// with the real engine against a local Icecast: afterwards the process has
// the threads and descriptors it had after the first cycle and its memory
// has not grown with the count; at no time do two streams exist.
//
// SORVELA_CYCLES / SORVELA_SWITCHES set the counts (default 100 and 40; the
// figures of a long run by hand are in the report of the change).
#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>
#endif

#include <QDir>
#include <cstdio>
#include <QFile>
#include <cstdlib>
#include <mutex>
#include <set>

#include "application.h"
#include "form1.h"
#include "form_test_support.h"
#include "icecast_server.h"
#include "shared_icecast.h"
#include "station_file.h"

namespace {

using namespace std::chrono_literals;
using formtest::PumpUntil;

icecastfixture::IcecastServer& Ice() { return testsupport::SharedIcecast::Server(); }

// The real engine, with every stream's life counted on the way through.
struct StreamCensus {
  std::mutex mutex;
  std::set<uint32_t> live;
  std::size_t most = 0;
  std::size_t created = 0;
};
StreamCensus census;

uint32_t CountedCreate(const char* url, uint32_t offset, uint32_t flags, EngineDownloadProc proc, void* user) {
  const uint32_t handle = RealEngine().StreamCreateURL(url, offset, flags, proc, user);
  if (handle != 0) {
    std::lock_guard<std::mutex> lock(census.mutex);
    census.live.insert(handle);
    census.most = std::max(census.most, census.live.size());
    ++census.created;
  }
  return handle;
}

int CountedFree(uint32_t handle) {
  const int freed = RealEngine().StreamFree(handle);
  std::lock_guard<std::mutex> lock(census.mutex);
  census.live.erase(handle);  // only once it is gone
  return freed;
}

// The window keeps a reference to its table.
const EngineApi& CountingEngine() {
  static const EngineApi api = [] {
    EngineApi a = RealEngine();
    a.StreamCreateURL = &CountedCreate;
    a.StreamFree = &CountedFree;
    return a;
  }();
  return api;
}

// Under the sanitizers freed memory waits in quarantine, so RSS grows by
// design; their leak check is what watches the memory there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRssCounts = false;
#else
constexpr bool kRssCounts = true;
#endif

struct Usage {
  int threads = 0;
  int descriptors = 0;
  long rssKiB = 0;
};

#ifdef _WIN32
Usage Now() {
  Usage u;
  const DWORD self = GetCurrentProcessId();
  if (HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0); snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
      if (entry.th32OwnerProcessID == self) ++u.threads;
    CloseHandle(snapshot);
  }
  // A live process always holds handles: Wine's count of none means it
  // keeps no count (-1, not compared).
  DWORD handles = 0;
  u.descriptors = GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0 ? static_cast<int>(handles) : -1;
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    u.rssKiB = static_cast<long>(memory.WorkingSetSize / 1024);
  return u;
}
#else
int Entries(const char* folder) {
  return static_cast<int>(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

Usage Now() {
  Usage u;
  u.threads = Entries("/proc/self/task");
  u.descriptors = Entries("/proc/self/fd");
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) u.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
  }
  return u;
}
#endif

// A stopped player: the output closes its device on a thread of its own
// that may still be ending just after Stop (longer under the sanitizers),
// so a reading counts once threads and descriptors have held still a while.
Usage Settled() {
  Usage seen = Now();
  auto since = std::chrono::steady_clock::now();
  PumpUntil(
      [&] {
        const Usage u = Now();
        if (u.threads != seen.threads || u.descriptors != seen.descriptors) {
          seen = u;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= 1s;
      },
      15s);
  return Now();
}

int Count(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

class CycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(census.mutex);
      census.live.clear();
      census.most = census.created = 0;
    }
    formtest::ClearFolders();
    InstallDialogs(&dialogs);
    SaveStationFile(ApplicationFile(QStringLiteral("radio.cfg")),
                    {"One|" + Ice().Url("one"), "Two|" + Ice().Url("two")});
    form = std::make_unique<TForm1>(CountingEngine());
    form->FormCreate();
    ASSERT_TRUE(dialogs.asked.empty()) << "the engine did not start";
    ASSERT_EQ(FindControl<StationBox>(*form, "TntListBox1")->count(), 2);
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    InstallDialogs(nullptr);
  }

  bool IsPlaying() const {
    return form->Engine().ChannelIsActive(form->StreamHandle()) == static_cast<uint32_t>(ENGINE_ACTIVE_PLAYING);
  }
  // Stop, then the cancelled worker's end, so the next Play starts one.
  void StopAndSettle() {
    form->sBitBtn1Click();
    ASSERT_TRUE(PumpUntil([&] { return form->OpenerThread() == 0; }, 10s)) << "the worker did not end";
  }
  // After the last Stop: no beep, the threads and descriptors of the start,
  // and never two streams at once.
  void ExpectNothingLeft(const Usage& first, const Usage& last) {
    EXPECT_EQ(form->Beeps(), 0);
    EXPECT_EQ(last.threads, first.threads);
    if (first.descriptors >= 0) {
      EXPECT_EQ(last.descriptors, first.descriptors);
    } else {
      std::printf("no count of open handles here: not compared\n");
    }
    std::lock_guard<std::mutex> lock(census.mutex);
    EXPECT_LE(census.most, 1u) << "two streams at once";
    EXPECT_TRUE(census.live.empty());
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
};

// Each cycle stops at another point of the open: at once, while connecting,
// while buffering, while playing.
TEST_F(CycleTest, PlayStopCyclesLeaveNothingBehind) {
  TForm1& f = *form;
  f.Session().UrlToPlay = Ice().Url("one");
  const int cycles = Count("SORVELA_CYCLES", 100);
  Usage first, quarter;
  for (int i = 0; i < cycles; ++i) {
    f.sbitbtn3Click();
    switch (i % 4) {
      case 0:
        break;
      case 1:
        PumpUntil([&] { return f.InfoText() != QString::fromUtf16(kOpeningMediaText); }, 10s);
        break;
      case 2:
        PumpUntil([&] { return f.InfoText().startsWith(QStringLiteral("\rbuffering")) || IsPlaying(); }, 10s);
        break;
      case 3:
        ASSERT_TRUE(PumpUntil([&] { return IsPlaying(); }, 20s)) << "cycle " << i << ": " << f.InfoText().toStdString();
        break;
    }
    StopAndSettle();
    if (i == 3) first = Settled();  // once every kind of stop has been seen
    if (i == cycles / 4) quarter = Now();
  }
  const Usage last = Settled();
  ExpectNothingLeft(first, last);
  // Memory may settle in the first cycles; after that it must not follow
  // the count (a stream's buffers alone are hundreds of KiB).
  if (kRssCounts) {
    EXPECT_LT(last.rssKiB - quarter.rssKiB, 4096) << "from " << quarter.rssKiB << " KiB after " << cycles / 4 << " cycles";
  }
  std::lock_guard<std::mutex> lock(census.mutex);
  std::printf("%d cycles, %zu streams: threads %d -> %d, descriptors %d -> %d, RSS %ld -> %ld -> %ld KiB\n", cycles,
              census.created, first.threads, last.threads, first.descriptors, last.descriptors, first.rssKiB,
              quarter.rssKiB, last.rssKiB);
}

// Double-clicking the other station while one plays: the playing stream
// goes before the next one comes.
TEST_F(CycleTest, StationSwitchesPlayOneStationAtATime) {
  TForm1& f = *form;
  const int switches = Count("SORVELA_SWITCHES", 40);
  // What a stopped player holds once it has played.
  FindControl<StationBox>(f, "TntListBox1")->setCurrentRow(1);
  f.TntListBox1DblClick();
  ASSERT_TRUE(PumpUntil([&] { return IsPlaying(); }, 20s)) << f.InfoText().toStdString();
  StopAndSettle();
  const Usage first = Settled();
  Usage quarter;
  for (int i = 0; i < switches; ++i) {
    FindControl<StationBox>(f, "TntListBox1")->setCurrentRow(i % 2);
    f.TntListBox1DblClick();
    ASSERT_TRUE(PumpUntil([&] { return IsPlaying(); }, 20s)) << "switch " << i << ": " << f.InfoText().toStdString();
    ASSERT_EQ(f.Session().UrlToPlay, Ice().Url(i % 2 == 0 ? "one" : "two"));
    if (i == switches / 4) quarter = Now();
  }
  const Usage playing = Now();
  StopAndSettle();
  const Usage last = Settled();
  ExpectNothingLeft(first, last);
  if (kRssCounts) {
    EXPECT_LT(playing.rssKiB - quarter.rssKiB, 4096) << "from " << quarter.rssKiB << " KiB after " << switches / 4 << " switches";
  }
  std::printf("%d switches: threads %d -> %d, descriptors %d -> %d, RSS %ld -> %ld (playing, after %d) -> %ld (playing) -> %ld KiB\n",
              switches, first.threads, last.threads, first.descriptors, last.descriptors, first.rssKiB, quarter.rssKiB,
              switches / 4, playing.rssKiB, last.rssKiB);
}

}  // namespace

int main(int argc, char** argv) {
  formtest::UsePrivateFolders();
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::SharedIcecast::Register({{"one", icecastfixture::Codec::Mp3, 440, "Station One", "First"},
                                        {"two", icecastfixture::Codec::Mp3, 660, "Station Two", "Second"}});
  return RUN_ALL_TESTS();
}
