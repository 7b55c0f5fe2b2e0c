#ifndef __EMSCRIPTEN__
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "engine/core/Errors.h"
#include "engine/net/WebTransport.h"

namespace engine {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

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
  };
  void Release(Transfer& t) {
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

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
    if (!end.completed) {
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
