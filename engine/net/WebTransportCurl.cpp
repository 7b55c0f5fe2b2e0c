#ifndef __EMSCRIPTEN__
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/net/WebTransport.h"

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

class CurlTransport final : public WebTransport {
 public:
  CurlTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    if (!multi_) throw InvalidOperationException("libcurl could not make a multi handle");
  }
  ~CurlTransport() override {
    for (auto& [request, transfer] : transfers_) Release(*transfer);
    curl_multi_cleanup(multi_);
  }

  bool Start(WebRequest& r, std::string& error) override;
  void Stop(WebRequest& r) override {
    auto it = transfers_.find(&r);
    if (it == transfers_.end()) return;
    Release(*it->second);
    transfers_.erase(it);
  }
  void Perform(Ended& ended) override;

 private:
  struct Transfer {
    WebRequest* request = nullptr;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The extra trust the request started with; a later setting does not change it.
    std::shared_ptr<const ExtraCertificates> extraCertificates;
  };
  void Release(Transfer& t) {
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static CURLcode OnTlsContext(CURL* easy, void* context, void* self);

  CURLM* multi_ = nullptr;
  std::unordered_map<WebRequest*, std::unique_ptr<Transfer>> transfers_;
};

std::unique_ptr<WebTransport> WebTransport::Make() { return std::make_unique<CurlTransport>(); }

bool CurlTransport::Start(WebRequest& r, std::string& error) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = &r;
  CURL* easy = curl_easy_init();
  if (!easy) {
    error = "libcurl could not make a request handle";
    return false;
  }
  transfer->easy = easy;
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
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransport::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransport::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  transfer->extraCertificates = CurrentExtraCertificates();
  if (transfer->extraCertificates) {
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlTransport::OnTlsContext) != CURLE_OK) {
      curl_easy_cleanup(easy);
      error = "this libcurl cannot add the certificates of " + transfer->extraCertificates->path + " to its trust";
      return false;
    }
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer.get());
    // The additions must go into a store made for this handshake: libcurl's
    // cached store (used by builds without a CA folder) is shared by later
    // requests and would keep them after the setting changed.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  if (r.timeoutSeconds_ > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(std::lround(r.timeoutSeconds_ * 1000))));
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    error = "libcurl refused the request";
    return false;
  }
  transfers_.emplace(&r, std::move(transfer));
  return true;
}

// libcurl's callbacks are C frames: no exception may pass them. Returning a
// count other than n makes libcurl end the transfer with a write error, and
// the request's callbackError_ says why.
size_t CurlTransport::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  WebRequest& r = *t->request;
  try {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      r.TakeContentLength(length);
    return r.TakeBody(data, size * count);
  } catch (const std::exception& e) {
    r.callbackError_ = e.what();
  } catch (...) {
    r.callbackError_ = "the body could not be kept";
  }
  return 0;
}

size_t CurlTransport::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  WebRequest& r = *t->request;
  const size_t n = size * count;
  try {
    r.TakeHeaderBytes(n);
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or a 100 Continue) starts over.
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      r.TakeStatus(status, std::string(line));
    }
    return n;
  } catch (const std::exception& e) {
    r.callbackError_ = e.what();
  } catch (...) {
    r.callbackError_ = "a header could not be kept";
  }
  return 0;
}

// Called once the store holds the system's authorities and before the
// handshake: the extra certificates join them as trust anchors. Peer and host
// checks are libcurl's defaults, which nothing here changes.
CURLcode CurlTransport::OnTlsContext(CURL*, void* context, void* self) {
  auto* t = static_cast<Transfer*>(self);
  try {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    for (const auto& certificate : t->extraCertificates->certificates)
      if (X509_STORE_add_cert(store, certificate.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
  } catch (...) {
    return CURLE_SSL_CACERT_BADFILE;
  }
}

void CurlTransport::Perform(Ended& ended) {
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const auto& entry) { return entry.second->easy == msg->easy_handle; });
    if (it == transfers_.end()) continue;
    Transfer& t = *it->second;
    WebRequest::TransferEnd end;
    const CURLcode code = msg->data.result;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      t.request->TakeContentLength(length);
    t.request->responseCode_ = status;
    end.completed = code == CURLE_OK;
    end.tooLarge = code == CURLE_FILESIZE_EXCEEDED;
    WebRequest& r = *t.request;
    if (code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) {
      // libcurl's own text for a refused redirect ("Protocol "http" not
      // supported or disabled") hides that a redirect was refused, and where to.
      char* target = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &target);
      end.error = "Redirect refused: " + r.statusLine_ + " from " + r.url_ + " to " +
                  (target ? target : "another protocol") +
                  (StartsWithNoCase(r.url_, "https:") ? "; a request made over https stays on https"
                                                      : "; redirects stay on http and https");
    } else if (!end.completed) {
      end.error = curl_easy_strerror(code);
      if (t.errorBuffer[0]) end.error += std::string(": ") + t.errorBuffer;
    }
    ended.emplace_back(t.request, std::move(end));
    Release(t);
    transfers_.erase(it);
  }
}

}  // namespace engine
#endif
