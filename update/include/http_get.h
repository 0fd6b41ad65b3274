// THTTPGet: an HTTP GET of a text or of a file, each fetch on a worker
// thread of its own (libcurl), reporting through events that always run on
// the thread that owns the component (the user-interface thread).
//
// Contract:
// - GetString() fetches URL into memory; GetFile() writes the body to
//   FileName (replacing any file there) as it arrives. Both return at once
//   (with WaitThread, once the fetch's final event has been handled).
// - A start while a fetch of this component runs does nothing.
// - Every fetch ends with exactly one final event:
//     GetString: OnDoneString(sender, body) when the whole body arrived and
//                holds at least one byte, else OnError(sender).
//     GetFile:   OnDoneFile(sender, FileName, size) when the body arrived
//                completely (and, with RequireSignature, verified), else
//                OnError(sender); a failed file fetch deletes the file.
//   Any HTTP status outside 200..299 is a failure: an error page is never
//   taken for the answer. The component is ready for the next start when
//   the final event runs, so a handler may start the next fetch.
// - GetFile raises OnProgress(sender, totalSize, received) after every piece
//   of body, while the worker waits for the handler to return. totalSize is
//   the announced Content-Length, 0 when none was announced.
// - Requests are HTTP/1.0 GETs with Agent as user agent, an Accept header
//   of AcceptTypes and, without UseCache, no-cache headers so any cache on
//   the way fetches afresh. The proxy is the system's (on Linux the
//   http_proxy/https_proxy/no_proxy environment variables). HTTPS
//   certificates are always verified; a redirect from HTTPS never goes to
//   plain HTTP.
// - Destroying the component cancels a running fetch (no event follows)
//   and waits for its worker.
//
// The component must be created and used on a thread with a Qt event loop;
// events arrive through it.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class THTTPGet : public QObject {
 public:
  explicit THTTPGet(QObject* parent = nullptr);
  ~THTTPGet() override;
  THTTPGet(const THTTPGet&) = delete;
  THTTPGet& operator=(const THTTPGet&) = delete;

  // ---------------------------------------------------------------- settings
  // Read when a fetch starts; changing them during a fetch affects the next.
  std::string URL;
  QString FileName;  // GetFile only
  std::string Agent = "Sorvela Radio Player3";
  std::string AcceptTypes = "*/*";
  // True: a response that announces no Content-Length fails.
  bool BinaryData = false;
  // False: no-cache request headers, so the answer comes from the server.
  bool UseCache = false;
  // True: a start returns only after the fetch's final event was handled.
  bool WaitThread = false;
  // PEM file of the certificates trusted for HTTPS; empty: the system's store.
  std::string CAFile;
  // Largest body accepted, in bytes (0: no limit); a longer one fails.
  int64_t MaxSize = 0;
  // GetFile only. When true, the fetch is complete only once the detached
  // Ed25519 signature at URL + ".sig" verifies the file against
  // SignatureKey (64 hex digits of the raw public key); a missing or bad
  // key or signature fails the fetch.
  bool RequireSignature = false;
  std::string SignatureKey;

  // ---------------------------------------------------------------- events
  std::function<void(THTTPGet* sender, const std::string& result)> OnDoneString;
  std::function<void(THTTPGet* sender, const QString& fileName, int64_t fileSize)> OnDoneFile;
  std::function<void(THTTPGet* sender)> OnError;
  std::function<void(THTTPGet* sender, int64_t totalSize, int64_t readed)> OnProgress;

  // ---------------------------------------------------------------- operations
  void GetString();
  void GetFile();
  // True from a start until its final event runs.
  bool Running() const { return running_; }
  // Why the last fetch failed (curl's or our text), for diagnostics; empty
  // after a success.
  std::string LastError() const;

  struct Request;  // what a worker fetches (copied from the settings)

 private:
  void Start(bool toFile);
  void Work(const Request& request);
  // Worker side: hands a progress report to the owner's thread and waits
  // until its handler returned or the component is being destroyed.
  bool ReportProgress(int64_t totalSize, int64_t readed);
  // Worker side: posts the fetch's final event.
  void Finish(bool ok, std::string body, int64_t size, const Request& request, std::string error);

  bool running_ = false;    // owner's thread only
  uint64_t started_ = 0;    // owner's thread only: fetches started
  uint64_t finished_ = 0;   // owner's thread only: final events run
  std::thread worker_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  std::condition_variable progressDone_;
  uint64_t progressPosted_ = 0;   // guarded by mutex_
  uint64_t progressHandled_ = 0;  // guarded by mutex_
  std::string lastError_;         // guarded by mutex_
};
