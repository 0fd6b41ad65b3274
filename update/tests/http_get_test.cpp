// The HTTP GET component against a local HTTPS station: the request on the
// wire, the one final event of every fetch, error statuses and broken
// transfers, progress while the worker waits, the ignored second start,
// the proxy from the environment, and the signed file fetch and its check.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <psapi.h>
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "http_get.h"
#include "https_station.h"
#include "pump.h"
#include "signature_check.h"
#include "test_signing.h"
#include "update_settings.h"

namespace {

using teststation::StationScript;
using testsupport::HttpsStation;

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

// Everything one component reported, in order.
struct Record {
  std::vector<std::string> finals;  // "string:<body>", "file:<size>", "error"
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::function<void(int64_t, int64_t)> onProgress;  // extra work in the handler

  // The handlers hold this record's address, so it must stay in place for as long as the component
  // can still raise events.
  void Attach(THTTPGet& get) {
    get.OnDoneString = [this](THTTPGet*, const std::string& result) { finals.push_back("string:" + result); };
    get.OnDoneFile = [this](THTTPGet*, const QString&, int64_t size) {
      finals.push_back("file:" + std::to_string(size));
    };
    get.OnError = [this](THTTPGet*) { finals.push_back("error"); };
    get.OnProgress = [this](THTTPGet*, int64_t total, int64_t readed) {
      progress.emplace_back(total, readed);
      if (onProgress) onProgress(total, readed);
    };
  }
  // Waits for the final event, then a while longer so a second one would show.
  void WaitForEnd(THTTPGet& get) {
    ASSERT_TRUE(PumpUntil([&] { return !finals.empty(); })) << "no final event";
    PumpFor(150ms);
    // The queued final event clears the running flag before it calls a handler, so the flag is
    // down by the time a final is recorded.
    EXPECT_FALSE(get.Running());
  }
};

// Gives each test its own station, component and record. SetUp joins them; a test then sets the
// URL and options, starts a fetch and pumps events, because the handlers run on this thread from
// the event queue.
class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This CA file replaces the system's store, which does not know the station's certificate.
    get.CAFile = https.caFile;
    record.Attach(get);
    file = https.dir.filePath(QStringLiteral("install.exe"));
  }

  std::string ReadFile() const {
    QFile f(file);
    // A marker instead of an empty text, so that a missing file cannot pass for an empty one.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }

  HttpsStation https;
  THTTPGet get;
  Record record;
  // Where file fetches write. SetUp does not hand it to the component, so each file test sets
  // FileName itself.
  QString file;
};

TEST_F(HttpGetTest, TextFetchSendsTheRequestAndGivesTheBodyUntouched) {
  // The route is named without the query; that the query is still sent is checked on the request
  // line below.
  https.station.Route("/info/ver.php", HttpsStation::Answer("v3.15\r\n"));
  get.URL = https.Url("/info/ver.php?id=7");
  get.GetString();
  // Start sets the flag before it launches the worker, and only an event delivered on this thread
  // clears it. However quick the answer, it is still set here.
  EXPECT_TRUE(get.Running());
  record.WaitForEnd(get);
  // The line end must survive: the component hands the body on without trimming it.
  EXPECT_EQ(record.finals, std::vector<std::string>{"string:v3.15\r\n"});
  // A text fetch installs no progress callback, so not even a large body would report any.
  EXPECT_TRUE(record.progress.empty());

  const auto requests = https.station.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0];
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(head.rfind("GET /info/ver.php?id=7 HTTP/1.0\r\n", 0), 0u) << head;
  for (const char* line : {"User-Agent: Sorvela Radio Player3\r\n", "Accept: */*\r\n", "Pragma: no-cache\r\n",
                           "Cache-Control: no-cache\r\n"})
    EXPECT_NE(head.find(line), std::string::npos) << line << " missing in\n" << head;
}

TEST_F(HttpGetTest, UseCacheLeavesTheNoCacheHeadersOut) {
  https.station.Route("/v", HttpsStation::Answer("x"));
  get.URL = https.Url("/v");
  get.UseCache = true;
  get.GetString();
  record.WaitForEnd(get);
  ASSERT_EQ(https.station.Requests().size(), 1u);
  // Both headers that UseCache suppresses carry the text "no-cache", so one search covers the
  // pair.
  EXPECT_EQ(https.station.Requests()[0].find("no-cache"), std::string::npos);
}

// Every way a text fetch can fail ends in exactly one OnError.
TEST_F(HttpGetTest, FailedTextFetchesRaiseOneError) {
  teststation::TestStation plain;  // for the redirect to plain HTTP
  StationScript plainAnswer = HttpsStation::Answer("v9.99");
  plain.Route("/v", plainAnswer);
  ASSERT_NE(plain.Start(), 0);

  StationScript reset = HttpsStation::Answer(std::string(5000, 'v'));
  // Part of the body has already been gathered when the reset comes. It must be dropped, not
  // delivered as a short text.
  reset.resetAfter = 100;
  StationScript downgrade;
  // A fetch that starts on HTTPS allows HTTPS alone for redirects, so curl has to give up at this
  // one.
  downgrade.redirectTo = plain.Url("/v");
  // The transfer itself succeeds here; it is the worker that turns an empty text into a failure.
  https.station.Route("/empty", HttpsStation::Answer(""));
  https.station.Route("/reset", reset);
  https.station.Route("/downgrade", downgrade);
  // The body looks like a usable version. The status check at the first piece refuses it before
  // any of it is stored.
  https.station.Route("/teapot", HttpsStation::Answer("v3.16", true, "HTTP/1.0 500 Internal Server Error"));

  struct Case {
    const char* name;
    std::string url;
    std::string caFile;
    // The default "" is found in every text, so cases without a reason accept any non-empty error.
    const char* why = "";  // part of LastError()
  } cases[] = {
      {"empty answer", https.Url("/empty"), https.caFile},
      {"404 page", https.Url("/nothing-here"), https.caFile},
      {"500 with a body", https.Url("/teapot"), https.caFile},
      {"reset mid-body", https.Url("/reset"), https.caFile},
      {"redirect to plain http", https.Url("/downgrade"), https.caFile},
      // The system's store (on Windows asked for explicitly) knows nothing
      // of the station's certificate.
      {"certificate not trusted", https.Url("/empty"), "", "certificate"},
      {"connection refused", "https://127.0.0.1:1/info/ver.php", https.caFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the wait below would see the previous case's final event and return at once.
    // The same component serves all cases, which also shows that it can start again after a
    // failure.
    record.finals.clear();
    get.URL = c.url;
    get.CAFile = c.caFile;
    get.GetString();
    record.WaitForEnd(get);
    EXPECT_EQ(record.finals, std::vector<std::string>{"error"});
    EXPECT_FALSE(get.LastError().empty());
    EXPECT_NE(get.LastError().find(c.why), std::string::npos) << get.LastError();
  }
  // An error alone could also come after contact with the plain station. The connection count
  // shows that the redirect was never followed.
  EXPECT_EQ(plain.Connections(), 0);
}

TEST_F(HttpGetTest, FileFetchReportsEveryPieceWhileTheWorkerWaits) {
  std::string body(1000000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 40000 used below: 40000 % 251 =
  // 91. A block lost or swapped by that distance shifts the pattern and shows up in the final
  // comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "with Content-Length" : "without Content-Length");
    StationScript s = HttpsStation::Answer(body, announce);
    s.writeSizes = {40000};
    https.station.Route("/install.exe", s);
    // Empties the lists and drops the last round's onProgress, which refers to a counter that has
    // gone out of scope.
    record = Record();
    record.Attach(get);
    // The worker has written exactly what it reported, and no more until
    // the handler returns.
    int mismatches = 0;
    record.onProgress = [&](int64_t, int64_t readed) {
      // Gives a worker that failed to wait enough time to write ahead, so that the size check
      // below would notice.
      QThread::msleep(3);
      // The file is written unbuffered, so its size on disk can be compared with the reported
      // count at once.
      if (QFileInfo(file).size() != readed) ++mismatches;
    };
    get.URL = https.Url("/install.exe");
    get.FileName = file;
    get.GetFile();
    record.WaitForEnd(get);
    EXPECT_EQ(record.finals, std::vector<std::string>{"file:1000000"});
    // With a single report there would be no later piece for the worker to hold back.
    ASSERT_GE(record.progress.size(), 2u);
    int64_t last = 0;
    for (const auto& [total, readed] : record.progress) {
      // An unannounced length comes from curl as -1 and is reported as 0, meaning the total is
      // unknown.
      EXPECT_EQ(total, announce ? 1000000 : 0);
      // Strictly rising from 0: no piece is empty or reported twice.
      EXPECT_GT(readed, last);
      last = readed;
    }
    EXPECT_EQ(last, 1000000);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(ReadFile(), body);
  }
}

// A failed file fetch leaves no file behind, also not the one it replaced.
TEST_F(HttpGetTest, FailedFileFetchesDeleteTheFile) {
  StationScript truncated = HttpsStation::Answer(std::string(1000, 'x'));
  // The announced length is what exposes this. Without one, an HTTP/1.0 body simply ends when the
  // connection closes, and the short file would pass as complete.
  truncated.closeAfter = 500;
  https.station.Route("/truncated", truncated);
  https.station.Route("/nolength", HttpsStation::Answer("abc", false));
  https.station.Route("/big", HttpsStation::Answer(std::string(3000, 'x')));
  https.station.Route("/bignolength", HttpsStation::Answer(std::string(3000, 'x'), false));

  struct Case {
    const char* name;
    const char* path;
    bool binaryData;
    // 0 means no limit. With 2000, "/big" fails on its announced 3000 before a byte is written,
    // while "/bignolength" fails at the piece that would take the count past 2000.
    int64_t maxSize;
  } cases[] = {
      {"body shorter than announced", "/truncated", false, 0},
      {"404", "/missing", false, 0},
      {"no length with BinaryData", "/nolength", true, 0},
      {"announced length over the limit", "/big", false, 2000},
      {"body over the limit", "/bignolength", false, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Leaves an older file in the way, so the check below covers that one as well as the partial
      // download. The block closes it before the fetch, since Windows does not delete a file that
      // is held open.
      QFile old(file);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("previous download");
    }
    record.finals.clear();
    get.URL = https.Url(c.path);
    get.FileName = file;
    get.BinaryData = c.binaryData;
    get.MaxSize = c.maxSize;
    get.GetFile();
    record.WaitForEnd(get);
    EXPECT_EQ(record.finals, std::vector<std::string>{"error"});
    EXPECT_FALSE(QFile::exists(file));
  }
}

TEST_F(HttpGetTest, StartWhileRunningIsIgnoredAndTheFinalHandlerMayStartAgain) {
  StationScript slow = HttpsStation::Answer(std::string(20000, 'x'));
  // 20000 bytes at this rate take about half a second, which keeps the first fetch going during
  // the calls below.
  slow.bytesPerSecond = 40000;
  https.station.Route("/slow", slow);
  get.URL = https.Url("/slow");
  get.FileName = file;
  get.GetFile();
  // These two return at once because the running flag is set. No events are pumped between the
  // calls, so the first fetch cannot be finished in the meantime.
  get.GetFile();
  get.GetString();
  int restarts = 0;
  // Replaces the handler set by Attach, so it has to record the final event itself.
  get.OnDoneFile = [&](THTTPGet* sender, const QString&, int64_t size) {
    record.finals.push_back("file:" + std::to_string(size));
    // Allowed inside the handler because the worker has been joined and the running flag cleared
    // before the handler is called. The counter stops the chain after one restart.
    if (restarts++ == 0) sender->GetFile();
  };
  ASSERT_TRUE(PumpUntil([&] { return record.finals.size() == 2; }));
  PumpFor(150ms);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(record.finals, (std::vector<std::string>{"file:20000", "file:20000"}));
  // One connection for the first fetch and one for the restart; the ignored calls opened none.
  EXPECT_EQ(https.station.Connections(), 2);
}

TEST_F(HttpGetTest, WaitThreadReturnsOnceTheFinalEventRan) {
  https.station.Route("/v", HttpsStation::Answer("v3.16"));
  get.URL = https.Url("/v");
  get.WaitThread = true;
  // With WaitThread the call pumps events itself until the final one has run, so the results are
  // checked with no wait in between.
  get.GetString();
  EXPECT_EQ(record.finals, std::vector<std::string>{"string:v3.16"});
  EXPECT_FALSE(get.Running());
}

// The proxy from the environment (on Linux the system's); the station
// plays the proxy.
TEST_F(HttpGetTest, ProxyFromTheEnvironmentIsUsed) {
  teststation::TestStation proxy;
  // A client sends a proxy the full URL in its request line, so the route is named by that instead
  // of a path.
  proxy.Route("http://updates.invalid/info/ver.php", HttpsStation::Answer("v3.20"));
  ASSERT_NE(proxy.Start(), 0);
  // curl reads this variable when the transfer runs, so it must be set before the fetch. For plain
  // HTTP it looks at the lower-case name only.
  qputenv("http_proxy", QByteArray::fromStdString(proxy.Url("")));
  // Names under .invalid never resolve, so an answer can only have come through the proxy.
  get.URL = "http://updates.invalid/info/ver.php?id=7";
  get.GetString();
  record.WaitForEnd(get);
  // Later tests share this process and would otherwise inherit the proxy. A failed assertion
  // inside WaitForEnd leaves only that function, so this line still runs.
  qunsetenv("http_proxy");
  EXPECT_EQ(record.finals, std::vector<std::string>{"string:v3.20"});
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].rfind("GET http://updates.invalid/info/ver.php?id=7 HTTP/1.0", 0), 0u);
}

TEST_F(HttpGetTest, DestroyingARunningFetchCancelsItWithoutAnEvent) {
  StationScript stall = HttpsStation::Answer(std::string(100000, 'x'));
  stall.stallAfter = 1000;
  https.station.Route("/stall", stall);
  // A component of its own, since the fixture's cannot be destroyed in the middle of a test.
  auto doomed = std::make_unique<THTTPGet>();
  Record doomedRecord;
  doomedRecord.Attach(*doomed);
  doomed->CAFile = https.caFile;
  doomed->URL = https.Url("/stall");
  doomed->FileName = file;
  doomed->GetFile();
  // A progress report proves that the body is under way. Destroying the component earlier might
  // only cancel a fetch that had not connected yet.
  ASSERT_TRUE(PumpUntil([&] { return !doomedRecord.progress.empty(); }));
  QElapsedTimer clock;
  clock.start();
  // The destructor raises the cancel flag, wakes a worker that waits for a progress handler, and
  // joins it. curl's own progress callback sees the flag while the server is silent.
  doomed.reset();
  // The stall limit is 30 seconds, so an end within 5 shows that the cancel did it and not the
  // timeout.
  EXPECT_LT(clock.elapsed(), 5000);
  // The worker still posts its final event, but Qt drops events queued for an object that is
  // destroyed. Pumping here would bring out one that survived.
  PumpFor(150ms);
  EXPECT_TRUE(doomedRecord.finals.empty());
}

// The signed download: only a file whose detached signature verifies is
// reported done; everything else fails and deletes it.
TEST_F(HttpGetTest, SignedFileFetchCompletesOnlyWithAValidSignature) {
  const testsupport::KeyPair release;
  const testsupport::KeyPair stranger;
  const std::string installer = "#!/bin/sh\necho installed\n" + std::string(50000, '#');
  std::string tampered = installer;
  // Index 30 lies past the 25 bytes of script text, in the padding. The length stays the same, so
  // the size check passes and only the signature can tell.
  tampered[30] = 'X';
  StationScript truncated = HttpsStation::Answer(installer);
  truncated.closeAfter = 20000;

  struct Case {
    const char* name;
    StationScript body;
    const char* signature;  // "good", "other-key", "other-data", "short", "none"
    std::string key;
    bool done;
  } cases[] = {
      {"good signature", HttpsStation::Answer(installer), "good", release.PublicHex(), true},
      {"key in capitals with a line end", HttpsStation::Answer(installer), "good",
       QString::fromStdString(release.PublicHex()).toUpper().toStdString() + "\n", true},
      {"signed by another key", HttpsStation::Answer(installer), "other-key", release.PublicHex(), false},
      {"body changed after signing", HttpsStation::Answer(tampered), "good", release.PublicHex(), false},
      {"signature cut short", HttpsStation::Answer(installer), "short", release.PublicHex(), false},
      {"no signature published", HttpsStation::Answer(installer), "none", release.PublicHex(), false},
      {"truncated body", truncated, "good", release.PublicHex(), false},
      {"no key", HttpsStation::Answer(installer), "good", "", false},
      {"key too short", HttpsStation::Answer(installer), "good", release.PublicHex().substr(2), false},
      {"key not hex", HttpsStation::Answer(installer), "good", std::string(64, 'g'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every signature here covers the unchanged installer, also in the case that serves the
    // tampered body. "short" keeps 32 of the 64 bytes and is refused by its length before any
    // cryptography.
    const std::string sig = std::string(c.signature) == "good"        ? release.Sign(installer)
                            : std::string(c.signature) == "other-key" ? stranger.Sign(installer)
                            : std::string(c.signature) == "short"     ? release.Sign(installer).substr(0, 32)
                                                                      : std::string();
    https.station.Route("/install.exe", c.body);
    // A missing signature is a 404 on the second request: the installer has arrived in full by
    // then and must still be deleted.
    if (std::string(c.signature) == "none")
      https.station.Route("/install.exe.sig", HttpsStation::Answer("gone", true, "HTTP/1.0 404 Not Found"));
    else
      https.station.Route("/install.exe.sig", HttpsStation::Answer(sig));
    record.finals.clear();
    get.URL = https.Url("/install.exe");
    get.FileName = file;
    get.RequireSignature = true;
    // An empty key, one of 62 digits and one of 64 letters "g" do not parse, so those fetches fail
    // before any request goes out.
    get.SignatureKey = c.key;
    get.GetFile();
    record.WaitForEnd(get);
    if (c.done) {
      EXPECT_EQ(record.finals, std::vector<std::string>{"file:" + std::to_string(installer.size())});
      EXPECT_EQ(ReadFile(), installer);
#ifndef _WIN32
      // Written as data: only the program that starts it makes it executable.
      // (Windows goes by the name, not by permission bits.)
      EXPECT_FALSE(QFileInfo(file).permissions() & QFileDevice::ExeUser);
#endif
    } else {
      EXPECT_EQ(record.finals, std::vector<std::string>{"error"});
      // Once the download has succeeded, a failed signature step still goes through the same
      // cleanup as a broken transfer.
      EXPECT_FALSE(QFile::exists(file));
    }
  }
}

TEST(SignatureCheck, VerifiesOnlyTheSignedBytesUnderTheRightKey) {
  const testsupport::KeyPair key;
  const std::string message = "installer bytes";
  const std::string signature = key.Sign(message);
  std::string why;
  EXPECT_TRUE(VerifyEd25519(message, signature, key.PublicHex(), &why)) << why;
  // Blanks and line ends around the key are trimmed, as they may come along when a key is pasted.
  EXPECT_TRUE(VerifyEd25519(message, signature, "  " + key.PublicHex() + "\r\n", &why)) << why;
  EXPECT_FALSE(VerifyEd25519(message + " ", signature, key.PublicHex(), &why));
  // 65 bytes: refused by length, although the first 64 are the valid signature.
  EXPECT_FALSE(VerifyEd25519(message, signature + "x", key.PublicHex(), &why));
  EXPECT_FALSE(VerifyEd25519(message, signature, testsupport::KeyPair().PublicHex(), &why));
  EXPECT_FALSE(VerifyEd25519(message, signature, "", &why));
  // 66 digits: a longer text is not cut down to the valid key at its start.
  EXPECT_FALSE(IsEd25519KeyText(key.PublicHex() + "00"));
  EXPECT_TRUE(IsEd25519KeyText(key.PublicHex()));
}

// How far this process's resident memory rose above where it was at
// Start(), in kB. On Linux the peak is reset at Start(), so the figure is
// exact; Windows keeps one peak for the process's life, so there it is an
// upper bound (the earlier peak counts too).
class ResidentPeak {
 public:
  bool Start() {
#ifdef _WIN32
    // Windows counts in bytes; the division brings the figure to kB, the unit of the Linux branch.
    base_ = static_cast<int64_t>(Counters().WorkingSetSize / 1024);
    return base_ > 0;
#else
    // Writing 5 to clear_refs starts the peak (VmHWM) over from now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // QFile buffers, so a successful write says nothing about the kernel yet. The flush delivers
    // the "5" and shows whether it was accepted.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1 || !clear.flush()) return false;
    base_ = StatusKb("VmRSS:");
    return base_ > 0;
#endif
  }
  int64_t GrownKb() const {
#ifdef _WIN32
    return static_cast<int64_t>(Counters().PeakWorkingSetSize / 1024) - base_;
#else
    return StatusKb("VmHWM:") - base_;
#endif
  }

 private:
#ifdef _WIN32
  static PROCESS_MEMORY_COUNTERS Counters() {
    PROCESS_MEMORY_COUNTERS counters{};
    // All zeros on failure gives a base of 0, which Start() reports as not measurable.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) counters = {};
    return counters;
  }
#else
  // kB of a line of /proc/self/status; -1 without.
  static int64_t StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
      // From "VmRSS:    1234 kB" the label is cut off, trimming leaves "1234 kB", and the part
      // before the space gives 1234.
      if (line.startsWith(field))
        return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
  }
#endif
  int64_t base_ = 0;
};

// An installer near the size cap must not be held in memory twice while it
// is checked: the peak of resident memory grows by about the file (mapped),
// not by two copies of it.
TEST(SignatureCheck, FileOnDiskIsVerifiedWithoutCopiesOfIt) {
  constexpr int64_t kBytes = int64_t{128} << 20;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("install.exe"));
  const testsupport::KeyPair key;
  std::string signature;
  {
    // The signed copy lives only in this block, so its 128 MiB are released before the measurement
    // starts. Leaving the block also closes the written file.
    std::string bytes(static_cast<std::size_t>(kBytes), '\0');
    // i * 131 alone repeats every 256 bytes and would make all 4096-byte blocks equal. The shifted
    // term adds one per block, so neighbouring blocks differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
    signature = key.Sign(bytes);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes.data(), kBytes), kBytes);
  }
  std::string why;
  // A wrong size is refused before the file is mapped or read, and before the memory measurement
  // begins.
  EXPECT_FALSE(VerifyEd25519File(file, kBytes - 1, signature, key.PublicHex(), &why));
  EXPECT_EQ(why, "file changed on disk");

  ResidentPeak peak;
  // Skipping ends the whole test, including the changed-byte check at its end.
  if (!peak.Start()) GTEST_SKIP() << "the peak resident memory cannot be measured here";
  EXPECT_TRUE(VerifyEd25519File(file, kBytes, signature, key.PublicHex(), &why)) << why;
  const int64_t grown = peak.GrownKb();
  // The limit is one and a half times the file: 196608 kB for 131072 kB. One mapped copy fits
  // below it, two copies (262144 kB) do not.
  EXPECT_LT(grown, kBytes * 3 / 2 / 1024) << "peak grew by " << grown << " kB for a file of " << kBytes / 1024 << " kB";

  // A byte changed on disk after signing is caught.
  {
    QFile change(file);
    ASSERT_TRUE(change.open(QIODevice::ReadWrite));
    change.seek(kBytes / 2);
    char c = 0;
    ASSERT_TRUE(change.getChar(&c));
    // Reading the character moved the position on by one, so it is set back to overwrite the same
    // byte.
    change.seek(kBytes / 2);
    // Flipping the lowest bit gives a different byte whatever was there, and the size stays the
    // same. The file closes with the block, so the change is written out before the check.
    ASSERT_TRUE(change.putChar(static_cast<char>(c ^ 1)));
  }
  EXPECT_FALSE(VerifyEd25519File(file, kBytes, signature, key.PublicHex(), &why));
  EXPECT_EQ(why, "signature does not match");
}

// The update server setting is a host and port and nothing more: whatever
// else it holds makes no URL at all.
TEST(UpdateSettings, ServerTextMakesHttpsUrlsOrNone) {
  struct Case {
    std::string server;
    // The null cases fail for different reasons: a scheme, a path with a query, a user name, a
    // space, or no text at all.
    const char* version;  // null: no valid URL
  } cases[] = {
      {"updates.example.org", "https://updates.example.org/info/ver.php?id=7"},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/info/ver.php?id=7"},
      {"", nullptr},
      {"https://updates.example.org", nullptr},
      {"updates.example.org/evil?x=", nullptr},
      {"user@updates.example.org", nullptr},
      {"updates example.org", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    const QUrl url = update::VersionRequestUrl(c.server);
    if (c.version) {
      EXPECT_EQ(url.toEncoded().toStdString(), c.version);
      // The path alone is compared, as the scheme and host come from the same builder as the
      // version URL checked above.
      EXPECT_EQ(update::InstallerUrl(c.server).path().toStdString(), "/download/sorvela/install.exe");
      EXPECT_EQ(update::DownloadPageUrl(c.server).toEncoded().toStdString(),
                "https://" + c.server + "/system3/downloads/");
    } else {
      EXPECT_FALSE(url.isValid()) << url.toEncoded().toStdString();
      // The installer URL must be refused along with the version URL, or a bad setting could still
      // lead to a download.
      EXPECT_FALSE(update::InstallerUrl(c.server).isValid());
    }
  }
  EXPECT_EQ(update::WebSiteUrl("radio.example.net").toEncoded().toStdString(), "http://radio.example.net");
  EXPECT_EQ(update::MailUrl("a@radio.example.net").toEncoded().toStdString(), "mailto:a@radio.example.net");
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any test runs: the component delivers its progress and final events through
  // the Qt event queue of this thread.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
