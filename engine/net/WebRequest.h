#pragma once
// Web requests: libcurl's multi interface on the desktop, the page's fetch in a
// browser (engine/net/WebTransport.h). A request is sent on a World and
// moved along once per frame by that World's WebRequestSystem (in the Input
// phase, before Update and the routines), which never waits on the network:
// a routine awaits a request like any other asynchronous operation.
//
//   auto request = WebRequest::Get(url);
//   request->setTimeout(5);
//   co_await request->SendWebRequest();
//   if (request->error().empty()) Use(request->text());
//
// Remote addresses (http, https) go to the transport. Local addresses (file:///PATH,
// plain paths, jar:file://PKG!/assets/REL and PKG!assets/REL) are read from
// the file or the application package in the next poll, so they complete the
// same way. A download to a file goes to a temporary file beside the target
// (the temporary-file rule of FileSystem.h, so a kill leaves nothing that the
// next start keeps) and is renamed over it only when the whole body arrived
// with a success status: a failed, aborted or timed-out download leaves the
// target as it was.
//
// Success is a 1xx-2xx final status; a 3xx that was not followed (a redirect
// without a location, or one past the limit) is a protocol error. Redirects
// stay on http and https, and one from https never goes to plain http: such a
// redirect ends the request with a connection error naming both addresses,
// and nothing is sent to the second (in a browser, whose fetch follows
// redirects itself, the body is not used).
//
// https always checks the peer's certificate chain and host name. The
// system's certificate authorities are trusted, and those of an extra PEM
// file (SetExtraCaFile, or the environment variable REELWICK_CA_FILE) beside
// them, for a private server; nothing turns the checks off. (A browser trusts
// what it trusts: there the setting is refused.)
// Limits, each ending the request with an error that names it: the body size
// (by default kDefaultMaxBodyBytes in memory, kDefaultMaxFileBytes to a
// file), the whole time (setTimeout), and a stall limit (setStallLimit) that
// also catches a body trickling in below a rate.
//
// Main thread only.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FileSystem.h"
#include "engine/core/Routine.h"
#include "engine/core/World.h"

namespace engine {

class WebRequestSystem;
class WebRequest;
class WebTransport;
struct ExtraCertificates;
class AssetBundle;

// What a bundle request keeps: the bundle opened from the body once it arrived.
class DownloadHandlerAssetBundle {
 public:
  // Null until the request succeeded, and when the body is not a bundle.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  // Why the body could not be opened; empty otherwise.
  const std::string& error() const { return error_; }
  bool isDone() const { return done_; }
  // The bundle of a finished bundle request; null for other requests and before success.
  static std::shared_ptr<AssetBundle> GetContent(const WebRequest& request);

 private:
  friend class WebRequest;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
  bool done_ = false;
};

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
 public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  // A GET whose body is kept in memory.
  static std::shared_ptr<WebRequest> Get(std::string url);
  // A GET whose body replaces the file at path, atomically, on success.
  static std::shared_ptr<WebRequest> GetToFile(std::string url, std::string path);
  // A GET whose body is opened as an asset bundle when it arrives; a body that is
  // not a bundle ends the request with a data-processing error naming the url.
  static std::shared_ptr<WebRequest> GetAssetBundle(std::string url);

  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Seconds the whole transfer may take; 0 (the default) means no limit. Set before sending.
  void setTimeout(double seconds) { timeoutSeconds_ = seconds < 0 ? 0 : seconds; }
  double timeout() const { return timeoutSeconds_; }

  static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t{64} << 20;
  static constexpr uint64_t kDefaultMaxFileBytes = uint64_t{1} << 30;
  // Bytes the body may hold; a larger one ends the request with a
  // data-processing error. 0 means no limit. Set before sending.
  void setMaxBodyBytes(uint64_t bytes) { maxBodyBytes_ = bytes; }
  uint64_t maxBodyBytes() const { return maxBodyBytes_; }

  // Ends the request with a connection error when fewer than minimumBytes
  // (headers and body) arrive in any `seconds` of real time: a server that
  // stalls, or one that trickles. 0 seconds (the default) means no limit.
  void setStallLimit(double seconds, uint64_t minimumBytes = 1) {
    stallSeconds_ = seconds < 0 ? 0 : seconds;
    stallBytes_ = minimumBytes < 1 ? 1 : minimumBytes;
  }
  double stallSeconds() const { return stallSeconds_; }

  // Trusts the CA certificates of a PEM file for https, in addition to the
  // system's, for every request started afterwards; an empty path drops them.
  // The file is read at once: one that cannot be read or holds no certificate
  // is refused (IOException, ArgumentException naming it) and the setting
  // stays as it was. Without a call, REELWICK_CA_FILE names the file, read
  // when the first request starts; a bad one is logged as an error and https
  // then trusts the system's authorities only.
  static void SetExtraCaFile(const std::string& path);
  // The file in use; empty when there is none.
  static std::string extraCaFile();

  // Starts the request on the current World's system and returns it, for
  // co_await. InvalidOperationException when there is no World or the request
  // was already sent.
  std::shared_ptr<WebRequest> SendWebRequest();
  // The same on a given system.
  std::shared_ptr<WebRequest> SendWebRequest(WebRequestSystem& system);

  // Ends a request that is not done yet with the error "Request aborted";
  // a download to a file leaves its target untouched. Done requests are unchanged.
  void Abort();
  // Aborts and drops the body.
  void Dispose();

  const std::string& url() const { return url_; }
  const std::string& filePath() const { return filePath_; }
  bool sent() const { return sent_; }
  Result result() const { return result_; }
  // Empty while running and on success; otherwise what went wrong, e.g.
  // "HTTP/1.1 404 Not Found" or "Timeout was reached: ...".
  const std::string& error() const { return error_; }
  bool isNetworkError() const { return result_ == Result::ConnectionError; }
  bool isHttpError() const { return result_ == Result::ProtocolError; }
  // The HTTP status of the last response; 0 before one arrives and for local addresses.
  int64_t responseCode() const { return responseCode_; }
  // The body received so far (empty for downloads to a file).
  const std::string& text() const { return body_; }
  uint64_t downloadedBytes() const { return downloaded_; }
  // The bundle handler of GetAssetBundle requests; null for the others.
  const std::shared_ptr<DownloadHandlerAssetBundle>& bundleHandler() const { return bundleHandler_; }
  // The expected body size; -1 while unknown.
  int64_t contentLength() const { return contentLength_; }

 private:
  friend class WebRequestSystem;
  friend class WebTransport;
  friend class CurlTransport;
  friend class FetchTransport;
  WebRequest(std::string url, std::string filePath);
  // How a transfer ended, as the transport saw it.
  struct TransferEnd {
    bool completed = false;  // the whole response arrived
    bool tooLarge = false;   // the transport refused the body's announced size
    std::string error;       // why not, when not completed
  };
  // The transport's intake, as the response arrives.
  void TakeStatus(int64_t code, std::string statusLine);
  void TakeHeaderBytes(size_t n) { receivedBytes_ += n; }
  void TakeContentLength(int64_t length) {
    if (contentLength_ < 0 && length >= 0) contentLength_ = length;
  }
  // Called by the system once the transfer ended.
  void FinishTransfer(const TransferEnd& end);
  void FinishLocal();
  void Fail(Result result, std::string error);
  void Succeed();
  void DiscardTempFile();
  void UpdateProgress();
  // The body callback's work; may throw (the callback catches at the C boundary).
  size_t TakeBody(const char* data, size_t n);
  // Ends a stalled request; true when it did.
  bool CheckStall(double now);

  std::string url_;
  std::string filePath_;
  std::unique_ptr<fs::TemporaryFile> tempFile_;
  // Why the body callback stopped the transfer; empty when it did not.
  std::string callbackError_;
  double timeoutSeconds_ = 0;
  uint64_t maxBodyBytes_ = 0;
  double stallSeconds_ = 0;
  uint64_t stallBytes_ = 1;
  double windowStart_ = 0;
  uint64_t windowBytes_ = 0;
  uint64_t receivedBytes_ = 0;  // headers and body, for the stall limit
  bool sent_ = false;
  bool local_ = false;
  Result result_ = Result::InProgress;
  std::string error_;
  std::string statusLine_;
  int64_t responseCode_ = 0;
  std::string body_;
  uint64_t downloaded_ = 0;
  int64_t contentLength_ = -1;
  bool transferring_ = false;  // the transport holds a transfer for it
  WebRequestSystem* system_ = nullptr;
  std::shared_ptr<DownloadHandlerAssetBundle> bundleHandler_;
};

// The World's web requests and their transport, polled once per frame.
class WebRequestSystem : public WorldSystem {
 public:
  explicit WebRequestSystem(World& world);
  // Requests still running end with the error "Request aborted".
  ~WebRequestSystem() override;

  // Moves every running request along without waiting; finished ones complete here.
  void Poll();
  size_t activeCount() const { return active_.size(); }

 private:
  friend class WebRequest;
  void Start(const std::shared_ptr<WebRequest>& request);
  void Remove(WebRequest& request);

  // Ends the request's transfer in the transport, if it has one.
  void StopTransfer(WebRequest& request);

  World* world_ = nullptr;
  World::PhaseId phase_ = 0;
  std::unique_ptr<WebTransport> transport_;
  std::vector<std::shared_ptr<WebRequest>> active_;
  bool polling_ = false;
};

}  // namespace engine
