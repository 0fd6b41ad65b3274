#include "http_get.h"

#include <curl/curl.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <memory>

#include "signature_check.h"

struct THTTPGet::Request {
  bool toFile = false;
  std::string url;
  QString fileName;
  std::string agent;
  std::string accept;
  bool binaryData = false;
  bool useCache = false;
  std::string caFile;
  int64_t maxSize = 0;
  bool requireSignature = false;
  std::string signatureKey;
};

namespace {

constexpr long kConnectTimeoutMs = 20000;
// A transfer that delivers less than a byte a second for this long has
// stalled; it fails instead of keeping its worker for ever.
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 5;
// A raw Ed25519 signature is 64 bytes; anything much longer is not one.
constexpr int64_t kMaxSignatureBytes = 1024;
// Without a CA file, the system's certificates. OpenSSL finds Linux's by
// its default paths; on Windows it knows no store, so curl reads the
// system's certificate store for it.
#ifdef _WIN32
constexpr long kSystemTrustOptions = CURLSSLOPT_NATIVE_CA;
#else
constexpr long kSystemTrustOptions = 0;
#endif

void InitCurlOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

bool StartsWithHttps(const std::string& url) {
  static constexpr char kHttps[] = "https:";
  if (url.size() < sizeof kHttps - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kHttps; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
  return true;
}

// One GET: the body goes to `sink` piece by piece. `progress` (may be
// empty) is told after every piece; it returns false to abort.
struct Transfer {
  CURL* easy = nullptr;
  int64_t maxSize = 0;
  bool binaryData = false;
  std::function<bool(const char*, std::size_t)> sink;
  std::function<bool(int64_t, int64_t)> progress;
  const std::atomic<bool>* cancelled = nullptr;

  bool headChecked = false;
  int64_t total = 0;
  int64_t received = 0;
  std::string failure;

  // The status and length are known by the first piece of body.
  bool CheckHead() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      failure = "HTTP status " + std::to_string(status);
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0 && binaryData) {
      failure = "no Content-Length announced";
      return false;
    }
    if (maxSize > 0 && length > maxSize) {
      failure = "announced length too large";
      return false;
    }
    total = std::max<int64_t>(length, 0);
    headChecked = true;
    return true;
  }

  std::size_t OnBody(const char* data, std::size_t bytes) {
    if (!headChecked && !CheckHead()) return 0;
    if (maxSize > 0 && received + static_cast<int64_t>(bytes) > maxSize) {
      failure = "body too large";
      return 0;
    }
    if (!sink(data, bytes)) {
      failure = "cannot write the body";
      return 0;
    }
    received += static_cast<int64_t>(bytes);
    if (progress && !progress(total, received)) {
      failure = "cancelled";
      return 0;
    }
    return bytes;
  }
};

// Runs one GET of `url` with the request's settings. True when the whole
// body arrived with a 2xx status; else false with the reason in *why.
bool RunGet(const THTTPGet::Request& r, const std::string& url, Transfer& t, std::string* why) {
  InitCurlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) {
    *why = "curl not available";
    return false;
  }
  t.easy = easy.get();

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Accept: " + r.accept).c_str());
  if (!r.useCache) {
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

  auto write = +[](char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnBody(data, size * count);
  };
  auto xferinfo = +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
    return static_cast<Transfer*>(self)->cancelled->load() ? 1 : 0;
  };
  char curlError[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            // Never follow an HTTPS request down to plain HTTP.
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, StartsWithHttps(url) ? "https" : "http,https") ==
                CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_USERAGENT, r.agent.c_str()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curlError) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, xferinfo) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  // A CA file replaces the system's store altogether.
  if (ok && !r.caFile.empty())
    ok = curl_easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str()) == CURLE_OK &&
         curl_easy_setopt(e, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  else if (ok && kSystemTrustOptions != 0)
    ok = curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, kSystemTrustOptions) == CURLE_OK;
  if (!ok) {
    *why = "curl rejected an option";
    return false;
  }

  const CURLcode result = curl_easy_perform(e);
  if (result != CURLE_OK) {
    *why = !t.failure.empty() ? t.failure : (curlError[0] != '\0' ? curlError : curl_easy_strerror(result));
    return false;
  }
  // An empty body never reached OnBody: its status is checked here.
  if (!t.headChecked && !t.CheckHead()) {
    *why = t.failure;
    return false;
  }
  return true;
}

}  // namespace

THTTPGet::THTTPGet(QObject* parent) : QObject(parent) {}

THTTPGet::~THTTPGet() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  progressDone_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Events still queued for this object are dropped with it.
}

void THTTPGet::GetString() { Start(false); }
void THTTPGet::GetFile() { Start(true); }

std::string THTTPGet::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

void THTTPGet::Start(bool toFile) {
  if (running_) return;
  // The worker of the previous fetch posted its final event and ended.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  Request request;
  request.toFile = toFile;
  request.url = URL;
  request.fileName = FileName;
  request.agent = Agent;
  request.accept = AcceptTypes;
  request.binaryData = BinaryData;
  request.useCache = UseCache;
  request.caFile = CAFile;
  request.maxSize = MaxSize;
  request.requireSignature = RequireSignature;
  request.signatureKey = SignatureKey;
  const uint64_t fetch = ++started_;
  worker_ = std::thread([this, request] { Work(request); });
  if (WaitThread) {
    while (finished_ < fetch) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void THTTPGet::Work(const Request& r) {
  Transfer t;
  t.maxSize = r.maxSize;
  t.binaryData = r.binaryData;
  t.cancelled = &cancelled_;
  std::string why;

  if (!r.toFile) {
    std::string body;
    t.sink = [&body](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    };
    bool ok = RunGet(r, r.url, t, &why);
    if (ok && body.empty()) {
      ok = false;
      why = "empty answer";
    }
    const auto size = static_cast<int64_t>(body.size());
    Finish(ok, std::move(body), size, r, std::move(why));
    return;
  }

  // The file is replaced, never appended to or reused: a new file, not
  // executable, whatever lay there before.
  QFile::remove(r.fileName);
  const auto fail = [&](std::string reason) {
    QFile::remove(r.fileName);
    Finish(false, {}, 0, r, std::move(reason));
  };
  if (r.requireSignature && !IsEd25519KeyText(r.signatureKey)) return fail("no public key to verify the file");

  {
    QFile file(r.fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return fail("cannot create the file");
    t.sink = [&file](const char* data, std::size_t n) {
      return file.write(data, static_cast<qint64>(n)) == static_cast<qint64>(n);
    };
    t.progress = [this](int64_t total, int64_t readed) { return ReportProgress(total, readed); };
    const bool ok = RunGet(r, r.url, t, &why);
    file.close();
    if (!ok) return fail(why);
    if (file.error() != QFileDevice::NoError) return fail("cannot write the file");
  }

  if (r.requireSignature) {
    Transfer s;
    s.maxSize = kMaxSignatureBytes;
    s.cancelled = &cancelled_;
    std::string signature;
    s.sink = [&signature](const char* data, std::size_t n) {
      signature.append(data, n);
      return true;
    };
    if (!RunGet(r, r.url + ".sig", s, &why)) return fail("signature: " + why);
    // Check the bytes that lie on disk now, the ones that will be run.
    if (!VerifyEd25519File(r.fileName, t.received, signature, r.signatureKey, &why)) return fail(why);
  }
  Finish(true, {}, t.received, r, {});
}

bool THTTPGet::ReportProgress(int64_t totalSize, int64_t readed) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return false;
    ticket = ++progressPosted_;
  }
  QMetaObject::invokeMethod(
      this,
      [this, totalSize, readed, ticket] {
        // The worker goes on even when the handler throws.
        struct Release {
          THTTPGet* self;
          uint64_t ticket;
          ~Release() {
            {
              std::lock_guard<std::mutex> lock(self->mutex_);
              self->progressHandled_ = ticket;
            }
            self->progressDone_.notify_all();
          }
        } release{this, ticket};
        if (OnProgress) OnProgress(this, totalSize, readed);
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mutex_);
  progressDone_.wait(lock, [&] { return progressHandled_ >= ticket || cancelled_; });
  return !cancelled_;
}

void THTTPGet::Finish(bool ok, std::string body, int64_t size, const Request& r, std::string error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = ok ? std::string() : error;
  }
  QMetaObject::invokeMethod(
      this,
      [this, ok, body = std::move(body), size, toFile = r.toFile, fileName = r.fileName] {
        if (worker_.joinable()) worker_.join();
        running_ = false;
        ++finished_;
        // A start with WaitThread waits in processEvents(WaitForMoreEvents).
        // Windows' dispatcher delivers this event in there and then waits on
        // for the next one, so it is woken once more to see the fetch ended.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
        if (!ok) {
          if (OnError) OnError(this);
        } else if (toFile) {
          if (OnDoneFile) OnDoneFile(this, fileName, size);
        } else if (OnDoneString) {
          OnDoneString(this, body);
        }
      },
      Qt::QueuedConnection);
}
