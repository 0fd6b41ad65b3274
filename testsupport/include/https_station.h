// A loopback HTTPS server for the update tests: the test station in TLS
// mode with a self-signed certificate made at run time, which the client
// trusts as its CA file.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "test_station.h"

namespace testsupport {

struct HttpsStation {
  QTemporaryDir dir;
  teststation::TestStation station;
  std::string caFile;

  HttpsStation() {
    caFile = dir.filePath(QStringLiteral("cert.pem")).toStdString();
    const std::string key = dir.filePath(QStringLiteral("key.pem")).toStdString();
    std::string error;
    if (!teststation::MakeSelfSignedCert(caFile, key, &error) || !station.EnableTls(caFile, key, &error) ||
        station.Start() == 0)
      ADD_FAILURE() << "HTTPS test station: " << error;
  }

  // "127.0.0.1:<port>": the form the update server setting takes.
  std::string Host() const { return "127.0.0.1:" + std::to_string(station.Port()); }
  std::string Url(const std::string& path) const { return station.Url(path); }

  // A plain 200 answer sent once; with a Content-Length unless told not to.
  static teststation::StationScript Answer(const std::string& body, bool announceLength = true,
                                           const std::string& status = "HTTP/1.0 200 OK") {
    teststation::StationScript s;
    s.statusLine = status;
    s.headers = {"Content-Type: application/octet-stream"};
    if (announceLength) s.headers.push_back("Content-Length: " + std::to_string(body.size()));
    s.body = body;
    s.loopBody = false;
    return s;
  }
};

}  // namespace testsupport
