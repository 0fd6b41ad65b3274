// The stream-opening worker against a scripted engine: the reports it sends
// and in what order, and what cancel and shutdown do to a worker wherever it
// is (inside the open, waiting in a report, after it has ended).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <thread>

#include "fake_engine.h"
#include "pump.h"
#include "stream_opener.h"

namespace {

using fake::FakeEngine;
using testsupport::PumpUntil;

class RecordingSink : public PlayerReportSink {
 public:
  void HandlePlayerInfo(const PlayerReport& report) override {
    reports.push_back(report);
    if (onReport) onReport(report);
  }
  std::vector<PlayerReport> reports;
  std::function<void(const PlayerReport&)> onReport;
};

std::string Describe(const std::vector<PlayerReport>& reports) {
  std::string out;
  for (const auto& r : reports) out += std::to_string(r.code) + ":" + std::to_string(r.number) + ":" + r.text + " ";
  return out;
}

class StreamOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeEngine::Get().Reset(); }
  void TearDown() override {
    // No worker may outlive its test: the next one resets the fake engine.
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
  }
  EngineApi api = FakeEngine::Api();
  RecordingSink sink;
};

TEST_F(StreamOpenerTest, ReportsConnectingBufferingHeadersAndTitleThenPlays) {
  fake::OpenScript open;
  open.handle = 11;
  // 10 %, exactly 75 % (goes on), 80 % (ends the loop).
  open.polls = {{1000, 100, 0}, {1000, 850, 100}, {1000, 900, 100}, {1000, 1000, 0}};
  open.httpLines = {"content-type:audio/mpeg", "icy-name:Jazz FM", "Icy-Name:wrong case", "icy-br:128",
                    "icy-name: Jazz FM"};
  open.hasMeta = true;
  open.meta = "StreamTitle='Artist - Song';StreamUrl='';";
  FakeEngine::Get().opens.push_back(open);

  StreamOpener opener(api, sink);
  const uint32_t generation = opener.Start("http://example.invalid/stream");
  EXPECT_EQ(opener.OpenerThread(), generation);
  ASSERT_TRUE(PumpUntil([&] { return opener.OpenerThread() == 0; })) << Describe(sink.reports);

  const std::vector<std::tuple<int, int32_t, std::string>> expected = {
      {kInfoConnecting, 0, ""},           {kInfoBuffering, 10, ""},          {kInfoBuffering, 75, ""},
      {kInfoBuffering, 80, ""},           {kInfoStationName, 0, "Jazz FM"},  {kInfoBitrate, 0, "bitrate: 128"},
      {kInfoStationName, 0, " Jazz FM"},  {kInfoSongTitle, 0, "Artist - Song"},
  };
  ASSERT_EQ(sink.reports.size(), expected.size()) << Describe(sink.reports);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.reports[i].code, std::get<0>(expected[i])) << i;
    EXPECT_EQ(sink.reports[i].number, std::get<1>(expected[i])) << i;
    EXPECT_EQ(sink.reports[i].text, std::get<2>(expected[i])) << i;
    EXPECT_EQ(sink.reports[i].generation, generation);
  }
  EXPECT_EQ(opener.StreamHandle(), 11u);
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().openedUrls, std::vector<std::string>{"http://example.invalid/stream"});
  EXPECT_EQ(FakeEngine::Get().plays, std::vector<uint32_t>{11});
  ASSERT_EQ(FakeEngine::Get().syncs.size(), 1u);
  // The previous stream (none yet) is freed first.
  EXPECT_EQ(FakeEngine::Get().freedHandles, std::vector<uint32_t>{0});
}

TEST_F(StreamOpenerTest, BufferingLoopEndsAbove75OnNoLengthOnNegativeFillAndOnZeroLength) {
  struct Case {
    std::vector<fake::Poll> polls;
    std::vector<int32_t> reported;
  } cases[] = {
      {{{0xFFFFFFFFu, 0, 0}}, {}},
      {{{1000, 0, 500}}, {-50}},  // negative: above 75 read unsigned
      {{{0, 10, 0}}, {100}},
      // The percentage is a signed 64-bit division, reported as its low 32 bits.
      {{{100, 0x100000000LL + 80, 0}}, {80}},
      // 75 % waits on, 76 % plays.
      {{{100, 74, 0}, {100, 75, 0}, {100, 76, 0}, {100, 90, 0}}, {74, 75, 76}},
  };
  for (const Case& c : cases) {
    FakeEngine::Get().Reset();
    fake::OpenScript open;
    open.handle = 5;
    open.polls = c.polls;
    open.hasHttp = false;
    FakeEngine::Get().opens.push_back(open);
    RecordingSink local;
    StreamOpener opener(api, local);
    opener.Start("http://a/");
    ASSERT_TRUE(PumpUntil([&] { return opener.OpenerThread() == 0; }));
    std::vector<int32_t> buffering;
    for (const auto& r : local.reports)
      if (r.code == kInfoBuffering) buffering.push_back(r.number);
    EXPECT_EQ(buffering, c.reported) << c.polls.front().length << " " << c.polls.front().download;
    std::lock_guard lock(FakeEngine::Get().mutex);
    EXPECT_EQ(FakeEngine::Get().plays.size(), 1u);
  }
}

TEST_F(StreamOpenerTest, FallsBackToIcyHeadersAndSendsNoTitleWithoutOne) {
  fake::OpenScript open;
  open.handle = 3;
  open.hasHttp = false;
  open.hasIcy = true;
  open.icyLines = {"icy-name:Shout", "icy-metaint:8192"};
  open.hasMeta = true;
  open.meta = "StreamUrl='x';";
  FakeEngine::Get().opens.push_back(open);
  StreamOpener opener(api, sink);
  opener.Start("http://a/");
  ASSERT_TRUE(PumpUntil([&] { return opener.OpenerThread() == 0; }));
  ASSERT_EQ(sink.reports.size(), 3u) << Describe(sink.reports);
  EXPECT_EQ(sink.reports[2].code, kInfoStationName);
  EXPECT_EQ(sink.reports[2].text, "Shout");
}

TEST_F(StreamOpenerTest, FailedOpenReportsTheEngineErrorAndStoresNoHandle) {
  fake::OpenScript open;
  open.handle = 0;
  open.error = ENGINE_ERROR_NOT_AUDIO;
  FakeEngine::Get().opens.push_back(open);
  StreamOpener opener(api, sink);
  opener.Start("http://a/");
  ASSERT_TRUE(PumpUntil([&] { return opener.OpenerThread() == 0; }));
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_EQ(sink.reports[1].code, kInfoOpenFailed);
  EXPECT_EQ(sink.reports[1].number, ENGINE_ERROR_NOT_AUDIO);
  EXPECT_EQ(opener.StreamHandle(), 0u);
}

TEST_F(StreamOpenerTest, CancelDuringTheOpenAbortsItAndNothingMoreIsReported) {
  for (bool engineReturnsAHandleAnyway : {false, true}) {
    FakeEngine::Get().Reset();
    fake::OpenScript open;
    open.handle = 21;
    open.waitForCancel = true;
    open.returnHandleAnyway = engineReturnsAHandleAnyway;
    FakeEngine::Get().opens.push_back(open);
    RecordingSink local;
    StreamOpener opener(api, local);
    const uint32_t generation = opener.Start("http://never.invalid/");
    ASSERT_TRUE(PumpUntil([&] {
      std::lock_guard lock(FakeEngine::Get().mutex);
      return FakeEngine::Get().pendingOpens == 1;
    }));
    opener.CancelWorker();
    // A fresh worker may start at once.
    EXPECT_EQ(opener.OpenerThread(), 0u);
    ASSERT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    ASSERT_EQ(local.reports.size(), 1u) << Describe(local.reports);  // connecting only
    EXPECT_EQ(opener.StreamHandle(), 0u);
    std::lock_guard lock(FakeEngine::Get().mutex);
    EXPECT_EQ(FakeEngine::Get().cancelledTags, std::vector<uint32_t>{generation});
    EXPECT_TRUE(FakeEngine::Get().plays.empty());
    if (engineReturnsAHandleAnyway) {
      // The worker frees the stream it got after the cancel.
      EXPECT_EQ(FakeEngine::Get().freedHandles.back(), 21u);
      EXPECT_EQ(FakeEngine::Get().Find(21), nullptr);
    }
  }
}

TEST_F(StreamOpenerTest, CancelWhileAReportWaitsDropsItAndTheWorkerEnds) {
  fake::OpenScript open;
  open.handle = 7;
  open.polls = {{1000, 100, 0}};  // buffers forever at 10 %
  FakeEngine::Get().opens.push_back(open);
  StreamOpener opener(api, sink);
  // Stop in the middle of buffering: the window handles a buffering report
  // and cancels while the worker waits for it.
  sink.onReport = [&](const PlayerReport& report) {
    if (report.code == kInfoBuffering && sink.reports.size() == 3) opener.CancelWorker();
  };
  opener.Start("http://a/");
  ASSERT_TRUE(StreamOpener::WaitForWorkers(std::chrono::milliseconds(1)) == false);
  ASSERT_TRUE(PumpUntil([&] { return StreamOpener::WaitForWorkers(std::chrono::milliseconds(0)); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.reports.size(), 3u) << Describe(sink.reports);
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_TRUE(FakeEngine::Get().plays.empty());
}

TEST_F(StreamOpenerTest, CancelReleasesAWorkerWaitingInAReportWithoutTheWindow) {
  fake::OpenScript open;
  open.handle = 12;
  FakeEngine::Get().opens.push_back(open);
  StreamOpener opener(api, sink);
  opener.Start("http://a/");
  ASSERT_FALSE(StreamOpener::WaitForWorkers(std::chrono::milliseconds(50)));  // waits at "connecting"
  opener.CancelWorker();
  // No event is taken: the worker must end on its own, without opening.
  ASSERT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(sink.reports.empty());
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_TRUE(FakeEngine::Get().openedUrls.empty());
}

TEST_F(StreamOpenerTest, ShutdownReleasesAWorkerWaitingInAReport) {
  fake::OpenScript open;
  open.handle = 8;
  FakeEngine::Get().opens.push_back(open);
  auto opener = std::make_unique<StreamOpener>(api, sink);
  opener->Start("http://a/");
  // The user-interface thread takes no events: the worker waits at its
  // first report until the window goes away.
  ASSERT_FALSE(StreamOpener::WaitForWorkers(std::chrono::milliseconds(50)));
  opener.reset();
  ASSERT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(sink.reports.empty());
  std::lock_guard lock(FakeEngine::Get().mutex);
  EXPECT_EQ(FakeEngine::Get().opens.size(), 1u) << "the worker went on to open after shutdown";
}

TEST_F(StreamOpenerTest, MetadataChangesArriveWithoutWaitingAndStopAfterCancel) {
  fake::OpenScript open;
  open.handle = 9;
  FakeEngine::Get().opens.push_back(open);
  StreamOpener opener(api, sink);
  opener.Start("http://a/");
  ASSERT_TRUE(PumpUntil([&] { return opener.OpenerThread() == 0; }));
  const size_t before = sink.reports.size();

  // From an engine thread while the user-interface thread is busy (here:
  // blocked in join): the callback must hand over and return, not wait.
  std::thread network([] {
    FakeEngine::Get().ChangeMeta(9, "StreamTitle='One';");
    FakeEngine::Get().ChangeMeta(9, "StreamTitle='Two';");
  });
  network.join();
  ASSERT_TRUE(PumpUntil([&] { return sink.reports.size() == before + 2; }));
  EXPECT_EQ(sink.reports[before].text, "One");
  EXPECT_EQ(sink.reports[before + 1].text, "Two");
  EXPECT_EQ(sink.reports[before + 1].code, kInfoSongTitle);

  // A title already on its way when Stop comes is dropped.
  std::thread late([] { FakeEngine::Get().ChangeMeta(9, "StreamTitle='Late';"); });
  late.join();
  opener.CancelWorker();
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.reports.size(), before + 2);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
