// HttpSource over TLS against loopback test stations that serve
// self-signed certificates made at run time: what arrives, that an
// untrusted server is refused, redirects between http and https, and how
// silent and broken TLS servers end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "audio_engine.h"
#include "source.h"
#include "net_test_support.h"
#include "test_platform.h"
#include "test_station.h"

namespace engine {
namespace {

using teststation::StationScript;
using teststation::TestStation;

using nettest::Bytes;
using nettest::Drain;
using nettest::kHang;
using nettest::Open;
using nettest::Opened;

// Shared by all tests in this program part and built once, since making certificates and starting
// four servers is needed just one time. `tls` and `mute` present the same certificate, so what
// sets them apart is the handshake alone.
struct Fixture {
  std::string dir;
  std::string cert, key;            // for 127.0.0.1
  std::string otherCert, otherKey;  // for 127.0.0.2: a valid certificate for another host
  std::unique_ptr<TestStation> plain;      // http
  std::unique_ptr<TestStation> tls;        // https, `cert`
  std::unique_ptr<TestStation> wrongHost;  // https, `otherCert`
  std::unique_ptr<TestStation> mute;       // https, never finishes a handshake
};
// Set by TlsEnvironment::SetUp and null outside the run. Config() reads the certificate path from
// it, so it can't be called before then.
Fixture* fx = nullptr;

class TlsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fx = new Fixture;
    // The folder holds the certificates and keys of this run, and TearDown removes it. An empty
    // name means it couldn't be created.
    fx->dir = enginetest::MakeTempFolder("sorvela-https-");
    ASSERT_FALSE(fx->dir.empty());
    fx->cert = fx->dir + "/cert.pem";
    fx->key = fx->dir + "/key.pem";
    fx->otherCert = fx->dir + "/other-cert.pem";
    fx->otherKey = fx->dir + "/other-key.pem";
    std::string error;
    ASSERT_TRUE(teststation::MakeSelfSignedCert(fx->cert, fx->key, &error)) << error;
    ASSERT_TRUE(teststation::MakeSelfSignedCert(fx->otherCert, fx->otherKey, &error, "127.0.0.2")) << error;

    fx->plain = std::make_unique<TestStation>();
    fx->tls = std::make_unique<TestStation>();
    fx->wrongHost = std::make_unique<TestStation>();
    fx->mute = std::make_unique<TestStation>();
    // TLS and the handshake stall are set up before Start(), so no connection can reach a station
    // that is only half configured. Routes are added later, by the tests.
    ASSERT_TRUE(fx->tls->EnableTls(fx->cert, fx->key, &error)) << error;
    ASSERT_TRUE(fx->wrongHost->EnableTls(fx->otherCert, fx->otherKey, &error)) << error;
    ASSERT_TRUE(fx->mute->EnableTls(fx->cert, fx->key, &error)) << error;
    fx->mute->StallTlsHandshakes(true);
    for (TestStation* s : {fx->plain.get(), fx->tls.get(), fx->wrongHost.get(), fx->mute.get()})
      ASSERT_NE(s->Start(), 0);
  }
  void TearDown() override {
    // googletest calls TearDown even after a failed SetUp, so the folder name may be empty and
    // some stations may not exist yet.
    if (fx == nullptr) return;
    // The name is copied because it dies with the fixture, and the folder can go only after the
    // stations that were given its files have been deleted.
    std::string dir = fx->dir;
    delete fx;  // stops the stations
    fx = nullptr;
    // This overload reports errors here instead of throwing, so a file that can't be deleted
    // doesn't abort the run.
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TlsEnvironment);

// Takes a full URL, unlike its counterpart for plain http, because several stations are in play.
// It trusts just `cert`; reaching `wrongHost` with the right CA needs caFile replaced.
SourceConfig Config(const std::string& url) {
  SourceConfig c;
  c.url = url;
  c.caFile = fx->cert;
  c.connectTimeoutMs = 5000;
  c.stallTimeoutMs = 5000;
  return c;
}

// A finite stream: with looping off the body is sent once, so draining the ring comes to an end
// and gives exactly `body`.
StationScript Audio(std::string body) {
  StationScript s;
  s.headers = {"content-type:audio/mpeg"};
  s.body = std::move(body);
  s.loopBody = false;
  return s;
}

// TLS records cut the stream wherever the writes ended; the metadata
// blocks must come out just as over plain TCP.
TEST(HttpsSource, IcyStreamGivesIdenticalAudioAndTitles) {
  const std::string audio = Bytes(6000, 1);
  const std::string t1 = "StreamTitle='Secure - One';", t2 = "StreamTitle='Secure - Two';StreamUrl='';";
  const std::vector<std::vector<std::size_t>> splits = {{1}, {3, 61, 1000, 2}, {}};
  for (std::size_t i = 0; i < splits.size(); ++i) {
    SCOPED_TRACE("split set " + std::to_string(i));
    StationScript s;
    s.headers = {"icy-name:Secure Station", "icy-br:128", "content-type:audio/mpeg", "icy-metaint:100"};
    s.body = audio;
    s.loopBody = false;
    s.metaint = 100;
    s.titles = {{0, t1}, {2500, t2}};
    s.writeSizes = splits[i];
    const std::string path = "/icy" + std::to_string(i);
    fx->tls->Route(path, s);

    std::vector<std::string> titles;
    SourceConfig c = Config(fx->tls->Url(path));
    c.onMeta = [&](const std::string& t) { titles.push_back(t); };
    Opened o = Open(c);
    ASSERT_TRUE(o.source) << o.error;
    const ResponseInfo& r = o.source->Response();
    EXPECT_TRUE(r.icyStatus);
    EXPECT_EQ(r.headers, s.headers);
    EXPECT_EQ(r.finalUrl, fx->tls->Url(path));
    EXPECT_EQ(Drain(o.source->Ring()), audio);
    EXPECT_EQ(titles, (std::vector<std::string>{t1, t2}));
    EXPECT_EQ(o.source->MetaText(), t2);
  }
  std::vector<std::string> requests = fx->tls->Requests();
  ASSERT_FALSE(requests.empty());
  // The last of the three split sets ran on /icy2. The match at position 0 also checks that the
  // request line carries a bare path, not the absolute URL used towards a proxy.
  EXPECT_EQ(requests.back().rfind("GET /icy2 HTTP/1.1\r\n", 0), 0u) << requests.back();
  EXPECT_NE(requests.back().find("\r\nIcy-MetaData: 1\r\n"), std::string::npos) << requests.back();
}

// Verification is on: without the right CA, or for a certificate made
// out to another host, the open fails before any request is sent.
TEST(HttpsSource, UntrustedServersFailToConnect) {
  fx->tls->Route("/trust", Audio(Bytes(500, 2)));
  fx->wrongHost->Route("/trust", Audio(Bytes(500, 3)));
  // Each certificate is self-signed and so serves as its own CA. The first case is the control
  // that does open. In the last one the CA is right, which leaves the host name as the sole reason
  // to fail.
  struct Case {
    const char* name;
    TestStation* station;
    std::string caFile;
    int error;
  };
  const Case cases[] = {
      {"own certificate as CA", fx->tls.get(), fx->cert, ENGINE_OK},
      {"system CA store", fx->tls.get(), "", ENGINE_ERROR_CONNECT},
      {"another certificate as CA", fx->tls.get(), fx->otherCert, ENGINE_ERROR_CONNECT},
      {"CA file missing", fx->tls.get(), fx->dir + "/missing.pem", ENGINE_ERROR_CONNECT},
      {"CA file not PEM", fx->tls.get(), fx->key, ENGINE_ERROR_CONNECT},
      {"trusted, but made out to 127.0.0.2", fx->wrongHost.get(), fx->otherCert, ENGINE_ERROR_CONNECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = c.station->Requests().size();
    SourceConfig cfg = Config(c.station->Url("/trust"));
    // An empty string selects the system's store, which doesn't know a certificate made during
    // this run.
    cfg.caFile = c.caFile;
    Opened o = Open(cfg);
    EXPECT_EQ(o.error, c.error);
    // The request count is what shows how early the refusal came: a failed check must leave it
    // unchanged, one that passes adds exactly one.
    EXPECT_EQ(c.station->Requests().size(), before + (c.error == ENGINE_OK ? 1u : 0u));
    if (o.source) {
      EXPECT_EQ(Drain(o.source->Ring()).size(), 500u);
    }
  }
}

TEST(HttpsSource, RedirectsCrossBetweenHttpAndHttps) {
  // Both bodies have the same length but different bytes, so the comparison tells which of the two
  // stations delivered the audio.
  const StationScript overTls = Audio(Bytes(3000, 4)), overTcp = Audio(Bytes(3000, 5));
  fx->tls->Route("/r-final", overTls);
  fx->plain->Route("/r-final", overTcp);
  StationScript hop;
  hop.redirectTo = fx->tls->Url("/r-final");
  fx->plain->Route("/to-https", hop);
  hop.redirectTo = fx->plain->Url("/r-final");
  fx->tls->Route("/to-http", hop);
  // Combines the two routes before it: http to https and back to http, two redirects and three
  // requests on two stations.
  hop.redirectTo = fx->tls->Url("/to-http");
  fx->plain->Route("/to-https-to-http", hop);

  const struct {
    std::string from, to, body;
  } cases[] = {
      {fx->plain->Url("/to-https"), fx->tls->Url("/r-final"), overTls.body},
      {fx->tls->Url("/to-http"), fx->plain->Url("/r-final"), overTcp.body},
      {fx->plain->Url("/to-https-to-http"), fx->plain->Url("/r-final"), overTcp.body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    Opened o = Open(Config(c.from));
    ASSERT_TRUE(o.source) << o.error;
    EXPECT_EQ(o.source->Response().finalUrl, c.to);
    EXPECT_EQ(Drain(o.source->Ring()), c.body);
  }
}

TEST(HttpsSourceFaults, SilentTlsServersTimeOut) {
  StationScript silent;
  silent.neverAnswer = true;
  // Routed on `tls` alone. The mute station needs no route, as its handshake never gets far enough
  // for a request.
  fx->tls->Route("/silent", silent);
  const struct {
    const char* name;
    TestStation* station;
    bool requestSent;
  } cases[] = {
      {"handshake never completes", fx->mute.get(), false},
      {"no answer after the handshake", fx->tls.get(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both counters grow over the whole run, so they are read before the open. Exactly one more
    // connection means the client reached the station and didn't retry after the timeout.
    const int connections = c.station->Connections();
    const std::size_t requests = c.station->Requests().size();
    SourceConfig cfg = Config(c.station->Url("/silent"));
    // The connect timeout has to cover the TLS handshake as well as the wait for an answer, and
    // both cases end with the same code.
    cfg.connectTimeoutMs = 500;
    EXPECT_EQ(Open(cfg).error, ENGINE_ERROR_TIMEOUT);
    EXPECT_EQ(c.station->Connections(), connections + 1);
    EXPECT_EQ(c.station->Requests().size(), requests + (c.requestSent ? 1u : 0u));
  }
}

TEST(HttpsSourceFaults, StreamsThatBreakOffEndWithARingClosed) {
  // The helper hands over bare paths, so the lambda puts the address of the TLS station in front
  // and adds the trusted certificate.
  nettest::ExpectBreakOffsEndWithTheRingClosed(*fx->tls, [](const std::string& path) { return Config(fx->tls->Url(path)); });
}

}  // namespace
}  // namespace engine
