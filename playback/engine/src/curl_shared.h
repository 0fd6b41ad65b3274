// What the engine's HTTP requests share (the ICY download and the HLS
// fetches): who they say they are, and what a curl failure means to a caller.
#pragma once

#include <curl/curl.h>

#include "audio_engine.h"
#include "sorvela_version.h"

namespace engine {

inline constexpr const char* kUserAgent = "SorvelaRadioPlayer/" SORVELA_VERSION;

inline int MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return ENGINE_ERROR_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ENGINE_ERROR_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return ENGINE_ERROR_PARAM;
    case CURLE_OUT_OF_MEMORY:
      return ENGINE_ERROR_MEMORY;
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
      return ENGINE_ERROR_PROTOCOL;  // a header line beyond curl's limit
#endif
    default:
      return ENGINE_ERROR_PROTOCOL;  // bad redirect, refused HTTP/0.9, garbage, nothing sent
  }
}

}  // namespace engine
