#include "engine/net/WebRequest.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Package.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"

namespace engine {

// Parsed once when the setting is made, so a bad file is refused there and
// not found again at every handshake.
struct ExtraCertificates {
  struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
  };
  std::string path;
  std::vector<std::unique_ptr<X509, FreeCertificate>> certificates;
};

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr const char* kAborted = "Request aborted";

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string TooLarge(uint64_t limit) {
  return "the body is larger than the limit of " + std::to_string(limit) + " bytes";
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::shared_ptr<const ExtraCertificates> LoadCertificates(const std::string& path) {
  std::optional<std::string> pem = fs::ReadFile(path);
  if (!pem) {
    const int error = errno;
    throw IOException("cannot read the CA file " + path + ": " + std::strerror(error));
  }
  if (pem->size() > (size_t{1} << 24)) throw ArgumentException("the CA file " + path + " is larger than 16 MiB");
  auto result = std::make_shared<ExtraCertificates>();
  result->path = path;
  struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
  };
  std::unique_ptr<BIO, FreeBio> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  if (!bio) throw IOException("cannot read the CA file " + path + ": out of memory");
  for (;;) {
    ERR_clear_error();
    X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!certificate) {
      // Running out of certificate blocks ends the file; anything else is a damaged one.
      const unsigned long error = ERR_peek_last_error();
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) break;
      char reason[256];
      ERR_error_string_n(error, reason, sizeof reason);
      throw ArgumentException("certificate " + std::to_string(result->certificates.size() + 1) + " of the CA file " +
                              path + " is malformed: " + reason);
    }
    result->certificates.emplace_back(certificate);
  }
  ERR_clear_error();
  if (result->certificates.empty()) throw ArgumentException("the CA file " + path + " holds no PEM certificate");
  return result;
}

// The process-wide extra trust. Main thread only, as every request is.
struct TrustSetting {
  bool chosen = false;  // by SetExtraCaFile or the environment
  std::shared_ptr<const ExtraCertificates> certificates;
};

TrustSetting& Trust() {
  static TrustSetting setting;
  return setting;
}

std::shared_ptr<const ExtraCertificates> CurrentExtraCertificates() {
  TrustSetting& trust = Trust();
  if (!trust.chosen) {
    trust.chosen = true;
    if (const char* path = std::getenv("REELWICK_CA_FILE"); path && *path) {
      try {
        trust.certificates = LoadCertificates(path);
      } catch (const std::exception& e) {
        Log::Error(std::string("REELWICK_CA_FILE: ") + e.what() +
                   "; https trusts the system's certificate authorities only");
      }
    }
  }
  return trust.certificates;
}

}  // namespace

// ---- WebRequest ----------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string filePath)
    : url_(std::move(url)),
      filePath_(std::move(filePath)),
      maxBodyBytes_(filePath_.empty() ? kDefaultMaxBodyBytes : kDefaultMaxFileBytes) {}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), {}));
}

std::shared_ptr<WebRequest> WebRequest::GetToFile(std::string url, std::string path) {
  if (path.empty()) throw ArgumentException("a download to a file needs a file path");
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(path)));
}

std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(std::string url) {
  std::shared_ptr<WebRequest> r = Get(std::move(url));
  r->bundleHandler_ = std::make_shared<DownloadHandlerAssetBundle>();
  return r;
}

std::shared_ptr<AssetBundle> DownloadHandlerAssetBundle::GetContent(const WebRequest& request) {
  const auto& handler = request.bundleHandler();
  return handler ? handler->assetBundle() : nullptr;
}

WebRequest::~WebRequest() {
  if (easy_) curl_easy_cleanup(easy_);
  DiscardTempFile();
}

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
  World* world = World::current();
  if (!world) throw InvalidOperationException("cannot send the request to " + url_ + ": no World is running");
  return SendWebRequest(world->GetOrAddSystem<WebRequestSystem>());
}

std::shared_ptr<WebRequest> WebRequest::SendWebRequest(WebRequestSystem& system) {
  auto self = shared_from_this();
  if (sent_) throw InvalidOperationException("the request to " + url_ + " was already sent");
  sent_ = true;
  if (!isDone()) system.Start(self);  // an abort before sending leaves it done
  return self;
}

void WebRequest::Abort() {
  if (isDone()) return;
  auto keep = shared_from_this();  // the system may hold the last other reference
  if (system_) system_->Remove(*this);
  Fail(Result::ConnectionError, kAborted);
}

void WebRequest::Dispose() {
  Abort();
  std::string().swap(body_);
}

// libcurl's callbacks are C frames: no exception may pass them. Returning a
// count other than n makes libcurl end the transfer with a write error, and
// callbackError_ says why.
size_t WebRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  try {
    return r->TakeBody(data, size * count);
  } catch (const std::exception& e) {
    r->callbackError_ = e.what();
  } catch (...) {
    r->callbackError_ = "the body could not be kept";
  }
  return 0;
}

size_t WebRequest::TakeBody(const char* data, size_t n) {
  receivedBytes_ += n;
  if (maxBodyBytes_ > 0 && downloaded_ + n > maxBodyBytes_) {
    callbackError_ = TooLarge(maxBodyBytes_);
    return 0;
  }
  if (tempFile_) {
    tempFile_->Write(std::string_view(data, n));
  } else {
    body_.append(data, n);
  }
  downloaded_ += n;
  UpdateProgress();
  return n;
}

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  const size_t n = size * count;
  try {
    r->receivedBytes_ += n;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or a 100 Continue) starts over.
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      r->statusLine_ = line;
    }
    return n;
  } catch (const std::exception& e) {
    r->callbackError_ = e.what();
  } catch (...) {
    r->callbackError_ = "a header could not be kept";
  }
  return 0;
}

// Called once the store holds the system's authorities and before the
// handshake: the extra certificates join them as trust anchors. Peer and host
// checks are libcurl's defaults, which nothing here changes.
CURLcode WebRequest::OnTlsContext(CURL*, void* context, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  try {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    for (const auto& certificate : r->extraCertificates_->certificates)
      if (X509_STORE_add_cert(store, certificate.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
  } catch (...) {
    return CURLE_SSL_CACERT_BADFILE;
  }
}

void WebRequest::SetExtraCaFile(const std::string& path) {
  std::shared_ptr<const ExtraCertificates> certificates = path.empty() ? nullptr : LoadCertificates(path);
  TrustSetting& trust = Trust();
  trust.chosen = true;
  trust.certificates = std::move(certificates);
}

std::string WebRequest::extraCaFile() {
  auto certificates = CurrentExtraCertificates();
  return certificates ? certificates->path : std::string();
}

bool WebRequest::CheckStall(double now) {
  if (stallSeconds_ <= 0 || now - windowStart_ < stallSeconds_) return false;
  if (receivedBytes_ - windowBytes_ >= stallBytes_) {
    windowStart_ = now;
    windowBytes_ = receivedBytes_;
    return false;
  }
  return true;
}

void WebRequest::UpdateProgress() {
  if (easy_ && contentLength_ < 0) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      contentLength_ = length;
  }
  // Reaches 1 only when the request is done.
  if (contentLength_ > 0)
    setProgress(
        std::min(0.999f, static_cast<float>(static_cast<double>(downloaded_) / static_cast<double>(contentLength_))));
}

void WebRequest::DiscardTempFile() { tempFile_.reset(); }

void WebRequest::Fail(Result result, std::string error) {
  DiscardTempFile();
  if (bundleHandler_) bundleHandler_->done_ = true;
  result_ = result;
  error_ = std::move(error);
  Complete();
}

void WebRequest::Succeed() {
  if (bundleHandler_) {
    bundleHandler_->done_ = true;
    try {
      bundleHandler_->bundle_ = AssetBundle::LoadFromMemory(body_, url_);
    } catch (const std::exception& e) {
      bundleHandler_->error_ = e.what();
      Fail(Result::DataProcessingError, e.what());
      return;
    }
  }
  result_ = Result::Success;
  error_.clear();
  Complete();
}

void WebRequest::FinishTransfer(CURLcode code) {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  responseCode_ = status;
  // Where a refused redirect was going; libcurl's own text for it ("Protocol
  // "http" not supported or disabled") hides that a redirect was refused.
  std::string refusedTarget;
  if (code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) {
    char* target = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &target);
    refusedTarget = target ? target : "another protocol";
  }
  UpdateProgress();
  curl_easy_cleanup(easy_);
  easy_ = nullptr;

  if (code != CURLE_OK) {
    if (!refusedTarget.empty()) {
      Fail(Result::ConnectionError, "Redirect refused: " + statusLine_ + " from " + url_ + " to " + refusedTarget +
                                        (StartsWithNoCase(url_, "https:") ? "; a request made over https stays on https"
                                                                          : "; redirects stay on http and https"));
      return;
    }
    if (!callbackError_.empty()) {
      Fail(Result::DataProcessingError, callbackError_);
    } else if (code == CURLE_FILESIZE_EXCEEDED) {
      Fail(Result::DataProcessingError, TooLarge(maxBodyBytes_));
    } else {
      std::string text = curl_easy_strerror(code);
      if (errorBuffer_[0]) text += std::string(": ") + errorBuffer_;
      Fail(Result::ConnectionError, std::move(text));
    }
    return;
  }
  const std::string statusText = statusLine_.empty() ? "HTTP status " + std::to_string(responseCode_) : statusLine_;
  if (responseCode_ >= 400) {
    Fail(Result::ProtocolError, statusText);
    return;
  }
  if (responseCode_ >= 300) {
    // libcurl follows every redirect it can: what is left has no usable location.
    Fail(Result::ProtocolError, statusText + " (a redirect that was not followed)");
    return;
  }
  if (tempFile_) {
    // Only a whole body replaces the target.
    try {
      tempFile_->Commit();
    } catch (const std::exception& e) {
      Fail(Result::DataProcessingError, e.what());
      return;
    }
    tempFile_.reset();
  }
  Succeed();
}

void WebRequest::FinishLocal() {
  std::string bytes;
  try {
    bytes = Package::ReadBytes(url_);
  } catch (const std::exception& e) {
    Fail(Result::ConnectionError, e.what());
    return;
  }
  if (maxBodyBytes_ > 0 && bytes.size() > maxBodyBytes_) {
    Fail(Result::DataProcessingError, TooLarge(maxBodyBytes_));
    return;
  }
  downloaded_ = bytes.size();
  contentLength_ = static_cast<int64_t>(bytes.size());
  if (!filePath_.empty()) {
    try {
      fs::WriteFileAtomic(filePath_, bytes);
    } catch (const std::exception& e) {
      Fail(Result::DataProcessingError, e.what());
      return;
    }
  } else {
    body_ = std::move(bytes);
  }
  Succeed();
}

// ---- WebRequestSystem ------------------------------------------------------------

WebRequestSystem::WebRequestSystem(World& world) : world_(&world) {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) throw InvalidOperationException("libcurl could not make a multi handle");
  phase_ = world.AddPhaseHandler(
      Phase::Input, [this] { Poll(); }, "web requests");
}

WebRequestSystem::~WebRequestSystem() {
  world_->RemovePhaseHandler(phase_);
  auto running = std::move(active_);
  active_.clear();
  for (auto& r : running) {
    if (r->easy_) {
      curl_multi_remove_handle(multi_, r->easy_);
      curl_easy_cleanup(r->easy_);
      r->easy_ = nullptr;
    }
    r->system_ = nullptr;
    r->Fail(WebRequest::Result::ConnectionError, kAborted);
  }
  curl_multi_cleanup(multi_);
}

void WebRequestSystem::Start(const std::shared_ptr<WebRequest>& request) {
  WebRequest& r = *request;
  r.system_ = this;
  r.local_ = !Package::IsWebAddress(r.url_);
  if (r.local_) {
    active_.push_back(request);  // read in the next poll
    return;
  }
  if (!r.filePath_.empty()) {
    std::filesystem::path target(r.filePath_);
    try {
      if (target.has_parent_path()) fs::CreateDirectories(target.parent_path().string());
      r.tempFile_ = std::make_unique<fs::TemporaryFile>(r.filePath_);
    } catch (const std::exception& e) {
      r.system_ = nullptr;
      r.Fail(WebRequest::Result::DataProcessingError, e.what());
      return;
    }
  }
  r.windowStart_ = SteadySeconds();

  CURL* easy = curl_easy_init();
  if (!easy) {
    r.system_ = nullptr;
    r.Fail(WebRequest::Result::ConnectionError, "libcurl could not make a request handle");
    return;
  }
  r.easy_ = easy;
  curl_easy_setopt(easy, CURLOPT_URL, r.url_.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Only web addresses go to libcurl, and a redirect may not turn one into a file read.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Nor may one from https drop to plain http.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, StartsWithNoCase(r.url_, "https:") ? "https" : "http,https");
  // Refused up front when the announced length is over the limit; TakeBody checks the rest.
  if (r.maxBodyBytes_ > 0) curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxBodyBytes_));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "reelwick");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.errorBuffer_);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  r.extraCertificates_ = CurrentExtraCertificates();
  if (r.extraCertificates_) {
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &WebRequest::OnTlsContext) != CURLE_OK) {
      curl_easy_cleanup(easy);
      r.easy_ = nullptr;
      r.system_ = nullptr;
      r.Fail(WebRequest::Result::ConnectionError,
             "this libcurl cannot add the certificates of " + r.extraCertificates_->path + " to its trust");
      return;
    }
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &r);
    // The additions must go into a store made for this handshake: libcurl's
    // cached store (used by builds without a CA folder) is shared by later
    // requests and would keep them after the setting changed.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  if (r.timeoutSeconds_ > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(std::lround(r.timeoutSeconds_ * 1000))));
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    r.easy_ = nullptr;
    r.system_ = nullptr;
    r.Fail(WebRequest::Result::ConnectionError, "libcurl refused the request");
    return;
  }
  active_.push_back(request);
}

void WebRequestSystem::Remove(WebRequest& request) {
  if (request.easy_) {
    curl_multi_remove_handle(multi_, request.easy_);
    curl_easy_cleanup(request.easy_);
    request.easy_ = nullptr;
  }
  request.system_ = nullptr;
  std::erase_if(active_, [&](const auto& p) { return p.get() == &request; });
}

void WebRequestSystem::Poll() {
  if (polling_ || active_.empty()) return;
  polling_ = true;
  int running = 0;
  curl_multi_perform(multi_, &running);

  // Finished requests leave the list before any of them completes, since a
  // completion callback may send or abort requests.
  std::vector<std::pair<std::shared_ptr<WebRequest>, CURLcode>> finished;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r->easy_ == msg->easy_handle; });
    if (it == active_.end()) continue;
    curl_multi_remove_handle(multi_, msg->easy_handle);
    finished.emplace_back(*it, msg->data.result);
  }
  // A stalled request ends like a finished one, with its own error.
  std::vector<std::shared_ptr<WebRequest>> stalled;
  const double now = SteadySeconds();
  for (auto& r : active_) {
    if (r->local_ || !r->easy_) continue;
    if (std::any_of(finished.begin(), finished.end(), [&](const auto& f) { return f.first == r; })) continue;
    if (r->CheckStall(now)) {
      curl_multi_remove_handle(multi_, r->easy_);
      stalled.push_back(r);
    }
  }
  std::vector<std::shared_ptr<WebRequest>> local;
  for (auto& r : active_)
    if (r->local_) local.push_back(r);
  std::erase_if(active_, [&](const auto& r) {
    if (r->local_) return true;
    if (std::find(stalled.begin(), stalled.end(), r) != stalled.end()) return true;
    return std::any_of(finished.begin(), finished.end(), [&](const auto& f) { return f.first == r; });
  });
  polling_ = false;

  for (auto& [r, code] : finished) {
    r->system_ = nullptr;
    r->FinishTransfer(code);
  }
  for (auto& r : stalled) {
    r->system_ = nullptr;
    curl_easy_cleanup(r->easy_);
    r->easy_ = nullptr;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", r->stallSeconds_);
    r->Fail(WebRequest::Result::ConnectionError,
            "Stalled: fewer than " + std::to_string(r->stallBytes_) + " bytes arrived in " + limit + " seconds");
  }
  for (auto& r : local) {
    r->system_ = nullptr;
    if (!r->isDone()) r->FinishLocal();
  }
}

// ---- reflection ------------------------------------------------------------------

using namespace reflect;

REELWICK_REFLECT(WebRequest) {
  Class<DownloadHandlerAssetBundle>("Engine.DownloadHandlerAssetBundle", "The bundle a bundle request opened")
      .readonly("assetBundle", &DownloadHandlerAssetBundle::assetBundle, "The bundle, nil until the request succeeded")
      .readonly("error", &DownloadHandlerAssetBundle::error, "Why the body could not be opened")
      .readonly("isDone", &DownloadHandlerAssetBundle::isDone, "Whether the request has ended")
      .staticMethod(
          "GetContent",
          [](const std::shared_ptr<WebRequest>& r) {
            if (!r) throw NullReferenceException("GetContent needs a web request");
            return DownloadHandlerAssetBundle::GetContent(*r);
          },
          "The bundle of a finished bundle request, or nil")
      .names({"request"});
  Class<WebRequest>("Engine.WebRequest", "A GET request moved along once per frame; await it from a routine")
      .base<AsyncOperation>()
      .staticMethod(
          "Get", [](std::string url) { return WebRequest::Get(std::move(url)); }, "A GET whose body is kept in memory")
      .names({"uri"})
      .staticMethod(
          "GetAssetBundle", [](std::string url) { return WebRequest::GetAssetBundle(std::move(url)); },
          "A GET whose body is opened as an asset bundle")
      .names({"uri"})
      .staticMethod(
          "GetToFile",
          [](std::string url, std::string path) { return WebRequest::GetToFile(std::move(url), std::move(path)); },
          "A GET whose body replaces a file atomically on success")
      .names({"uri", "path"})
      .method(
          "SendWebRequest", [](WebRequest& r) { return r.SendWebRequest(); }, "Starts the request and returns it")
      .method("Abort", &WebRequest::Abort, "Ends a running request with an error")
      .method("Dispose", &WebRequest::Dispose, "Aborts and drops the body")
      .property("timeout", &WebRequest::timeout, &WebRequest::setTimeout,
                "Seconds the transfer may take; 0 for no limit")
      .property("maxBodyBytes", &WebRequest::maxBodyBytes, &WebRequest::setMaxBodyBytes,
                "Bytes the body may hold (64 MiB in memory, 1 GiB to a file by default); 0 for no limit")
      .readonly("url", &WebRequest::url, "The address requested")
      .readonly(
          "isDone", [](WebRequest& r) { return r.isDone(); }, "Whether the request has ended")
      .readonly(
          "downloadProgress", [](WebRequest& r) { return r.progress(); }, "Share of the body received, 0 to 1")
      .readonly(
          "error", [](WebRequest& r) -> Value { return r.error().empty() ? Value(Nil{}) : Value(r.error()); },
          "What went wrong, or nil")
      .readonly("isNetworkError", &WebRequest::isNetworkError, "The request could not complete")
      .readonly("isHttpError", &WebRequest::isHttpError, "The server answered with an error status")
      .readonly("responseCode", &WebRequest::responseCode, "HTTP status of the response")
      .readonly("text", &WebRequest::text, "The body received")
      .readonly("downloadedBytes", &WebRequest::downloadedBytes, "Bytes of body received")
      .readonly("downloadHandler", &WebRequest::bundleHandler,
                "The bundle handler of a GetAssetBundle request, nil for others");
}

}  // namespace engine
