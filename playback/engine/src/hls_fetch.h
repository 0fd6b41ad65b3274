// One HTTP/HTTPS GET at a time into memory, for the HLS side: playlists,
// segments, keys. The connection is kept between requests (curl's
// keep-alive). Every wait watches a token of the cancel tree, so a stop or
// the open's deadline ends a request at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cancel.h"
#include "hls_playlist.h"

namespace engine {

class HttpFetcher {
 public:
  struct Options {
    std::string proxy;   // empty: the system's proxy settings
    std::string caFile;  // empty: the system's CA store
    int stallMs = 15000;  // no byte for this long fails the request with ENGINE_ERROR_TIMEOUT
  };
  struct Result {
    int error = 0;  // ENGINE_OK, or an ENGINE_ERROR_ code
    std::string detail;  // why, in curl's or our words
    std::string body;
    std::string finalUrl;
    std::vector<std::string> headers;  // the final response's header lines
  };

  explicit HttpFetcher(Options options);
  ~HttpFetcher();
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // GET `url` (only `range` of it when given). A body over `maxBytes`
  // fails with ENGINE_ERROR_PROTOCOL; a status other than 200 (206 for a
  // range) with ENGINE_ERROR_HTTP_STATUS; a trigger of `token` with its
  // reason, or when it takes longer than `timeLimitMs` (0: no limit), with
  // ENGINE_ERROR_TIMEOUT: a server that trickles must not hold the stream.
  // One call at a time.
  Result Get(const std::string& url, const HlsByteRange* range, std::size_t maxBytes,
             const std::shared_ptr<CancelToken>& token, int timeLimitMs = 0);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
