/*
 * Performs one GET at a time and reduces its outcome to a Result with one error code and a
 * readable reason. Get wraps the caller's token in its own, resets the per-request fields of Impl,
 * sets the curl options and then alternates between curl_multi_perform and a bounded poll until
 * the transfer ends or ShouldAbort stops it. The curl callbacks run inside perform and reach the
 * same Impl, where they fill the body and header lines and note the time of the last byte. Only
 * after the loop are the limit flags, the abort reason, curl's code and the HTTP status weighed,
 * in that order.
 */
#include "hls_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include "audio_engine.h"
#include "curl_shared.h"
#include "response_head.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
// Caps a single wait, so the loop asks ShouldAbort again about once a second even when no wake-up
// arrives.
constexpr int kMaxPollMs = 1000;

}  // namespace

// The options and the two curl handles last across requests. The per-request fields are set anew
// by Get, since result and token point at its locals.
struct HttpFetcher::Impl {
  Options options;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char curlError[CURL_ERROR_SIZE] = {};

  // Per request.
  Result* result = nullptr;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  const CancelToken* token = nullptr;
  Clock::time_point lastByte;
  int abortReason = ENGINE_OK;
  std::vector<std::string> lines;
  std::size_t headerBytes = 0;

  // Asked both by the progress callback and by the loop in Get. The first reason found sticks, so
  // a later trigger cannot change what is reported, and the token is asked before the stall clock.
  bool ShouldAbort() {
    if (abortReason != ENGINE_OK) return true;
    if (token->Cancelled()) abortReason = token->Reason();
    else if (Clock::now() - lastByte > std::chrono::milliseconds(options.stallMs)) abortReason = ENGINE_ERROR_TIMEOUT;
    return abortReason != ENGINE_OK;
  }

  int PollMs() const {
    const auto now = Clock::now();
    const auto until = std::min(token->Deadline(), lastByte + std::chrono::milliseconds(options.stallMs));
    if (until <= now) return 1;
    // The cast rounds down, so one is added: 0.4 ms left gives 1 rather than a zero wait that
    // would spin. With 15 s left the result is capped at 1000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::min<long long>(left, kMaxPollMs));
  }
};

HttpFetcher::HttpFetcher(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

HttpFetcher::~HttpFetcher() {
  // The easy handle has to leave the multi handle before either is destroyed.
  if (impl_->multi && impl_->easy) curl_multi_remove_handle(impl_->multi, impl_->easy);
  if (impl_->easy) curl_easy_cleanup(impl_->easy);
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

HttpFetcher::Result HttpFetcher::Get(const std::string& url, const HlsByteRange* range, std::size_t maxBytes,
                                     const std::shared_ptr<CancelToken>& parent, int timeLimitMs) {
  Result result;
  Impl& d = *impl_;
  // A token of its own, so its wake hook can reach this request's poll.
  auto token = std::make_shared<CancelToken>(parent);
  if (timeLimitMs > 0) token->SetDeadline(Clock::now() + std::chrono::milliseconds(timeLimitMs));
  if (token->Cancelled()) {
    result.error = token->Reason();
    result.detail = result.error == ENGINE_ERROR_TIMEOUT ? "the open's time-out passed" : "cancelled";
    return result;
  }
  // A static local, so the global set-up runs once per process even if two fetchers make their
  // first request at the same moment.
  static const bool init = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)init;
  if (!d.easy) d.easy = curl_easy_init();
  if (!d.multi) d.multi = curl_multi_init();
  if (!d.easy || !d.multi) {
    result.error = ENGINE_ERROR_MEMORY;
    result.detail = "no curl handle";
    return result;
  }
  d.result = &result;
  d.maxBytes = maxBytes;
  d.tooLarge = false;
  d.token = token.get();
  // Starting the stall clock here makes name lookup and connecting count as silence too.
  d.lastByte = Clock::now();
  d.abortReason = ENGINE_OK;
  d.lines.clear();
  d.headerBytes = 0;
  d.curlError[0] = 0;

  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning fewer bytes than were given makes curl fail the transfer.
  auto header = +[](char* data, size_t size, size_t count, void* self) -> size_t {
    auto* impl = static_cast<Impl*>(self);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A server that sends header lines without end is cut off.
    impl->headerBytes += size * count;
    // The count is not reset at a redirect, so the limit covers the headers of the whole chain.
    if (impl->headerBytes > kMaxHeaderBytes) {
      impl->tooLarge = true;
      return 0;
    }
    if (line.compare(0, 5, "HTTP/") == 0) impl->lines.clear();  // the next response after a redirect
    else if (!line.empty() && impl->lines.size() < 200) impl->lines.push_back(std::move(line));
    impl->lastByte = Clock::now();
    return size * count;
  };
  auto write = +[](char* data, size_t size, size_t count, void* self) -> size_t {
    auto* impl = static_cast<Impl*>(self);
    const size_t n = size * count;
    // Checked before appending, so the body never grows past the limit: with 900 of 1000 bytes
    // held, a chunk of 100 fits and one of 101 ends the transfer.
    if (impl->result->body.size() + n > impl->maxBytes) {
      impl->tooLarge = true;
      return 0;
    }
    impl->result->body.append(data, n);
    impl->lastByte = Clock::now();
    return n;
  };
  auto progress = +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
    return static_cast<Impl*>(self)->ShouldAbort() ? 1 : 0;
  };
  std::string rangeText;
  if (range && range->present) {
    // HTTP ranges include their last byte, hence the minus one: offset 1000 and length 500 give
    // "1000-1499".
    rangeText = std::to_string(range->offset) + "-" + std::to_string(range->offset + range->length - 1);
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(token->Deadline() - Clock::now()).count();
  // The lower bound matters: curl takes 0 as a request for its own default connect time-out.
  const long connectMs = static_cast<long>(std::clamp<long long>(left, 1, 600000));
  CURL* e = d.easy;
  // The easy handle keeps its options between requests, so each one is set again. A null
  // CURLOPT_RANGE removes the range of the request before.
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, 8L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d.curlError) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HEADERDATA, &d) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &d) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &d) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_RANGE, rangeText.empty() ? nullptr : rangeText.c_str()) == CURLE_OK;
  if (ok && !d.options.proxy.empty()) ok = curl_easy_setopt(e, CURLOPT_PROXY, d.options.proxy.c_str()) == CURLE_OK;
  if (ok && !d.options.caFile.empty())
    ok = curl_easy_setopt(e, CURLOPT_CAINFO, d.options.caFile.c_str()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  if (!ok || curl_multi_add_handle(d.multi, e) != CURLM_OK) {
    result.error = ENGINE_ERROR_PARAM;
    result.detail = "the request cannot be made";
    return result;
  }
  // curl_multi_wakeup may be called from another thread and makes the poll return early. A trigger
  // that came before this line is caught by ShouldAbort ahead of the first poll.
  token->SetWake([m = d.multi] { curl_multi_wakeup(m); });

  CURLcode code = CURLE_OK;
  bool done = false;
  int running = 1;
  while (!done) {
    if (curl_multi_perform(d.multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    // The return value of perform speaks only for the multi handle; the transfer's own result
    // arrives as a message.
    while (CURLMsg* msg = curl_multi_info_read(d.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        done = true;
      }
    }
    // Tested before ShouldAbort, so a transfer that has just completed is not reported as
    // cancelled.
    if (done || running == 0) break;
    if (d.ShouldAbort()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(d.multi, nullptr, 0, d.PollMs(), nullptr);
  }
  token->SetWake(nullptr);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  // The string belongs to the easy handle, so it is copied into the result.
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) result.finalUrl = effective;
  // Detaching ends an unfinished transfer, while the multi handle keeps its pool of reusable
  // connections.
  curl_multi_remove_handle(d.multi, e);
  result.headers = std::move(d.lines);
  d.result = nullptr;
  d.token = nullptr;

  // Comes first because a callback that refused data leaves a curl write error in code, which
  // would hide the real cause.
  if (d.tooLarge) {
    result.error = ENGINE_ERROR_PROTOCOL;
    result.detail = d.headerBytes > kMaxHeaderBytes ? "response headers over " + std::to_string(kMaxHeaderBytes / 1024) + " KiB"
                                                    : "over " + std::to_string(maxBytes / 1024) + " KiB";
  } else if (code == CURLE_ABORTED_BY_CALLBACK && d.abortReason != ENGINE_OK) {
    // The parent is asked first, then this request's own token, which leaves its time limit as the
    // cause, and what remains is a stall.
    result.error = d.abortReason;
    if (parent->Cancelled())
      result.detail = result.error == ENGINE_ERROR_TIMEOUT ? "the open's time-out passed" : "cancelled";
    else if (token->Cancelled())
      result.detail = "not done in " + std::to_string(timeLimitMs) + " ms";
    else
      result.detail = "no byte for " + std::to_string(d.options.stallMs) + " ms";
  } else if (code != CURLE_OK) {
    result.error = MapCurlError(code);
    result.detail = d.curlError[0] ? Printable(d.curlError) : curl_easy_strerror(code);
  } else if (status != 200 && !(status == 206 && !rangeText.empty())) {
    // A 206 passes only if a range was sent.
    result.error = ENGINE_ERROR_HTTP_STATUS;
    result.detail = "the server answered " + std::to_string(status);
  }
  // A failed request hands out no partial body, but headers and finalUrl stay for the caller to
  // inspect.
  if (result.error != ENGINE_OK) result.body.clear();
  return result;
}

}  // namespace engine
