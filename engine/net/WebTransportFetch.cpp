/*
 * Carries web requests over the browser's fetch. Start gives a request an id and passes it to the
 * page; the page answers through the exported functions at the bottom, which use the static owners
 * map to find the transport, and the transport then finds the request in requests_. An id has to
 * leave both maps together, as in End, Stop and the destructor, so that a late call from the page
 * finds nothing. Perform hands over the ends gathered since the last poll.
 */
#ifdef __EMSCRIPTEN__
// The browser's transport: the page's fetch (web/library.js), streamed. The
// page calls back between frames; bodies go into their request as they come,
// and the ends wait in a list for the frame's poll.
#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "engine/core/Errors.h"
#include "engine/net/WebTransport.h"

extern "C" {
// web/library.js
void rw_fetch_start(int id, const char* url, int timeoutMs, int httpsOnly);
void rw_fetch_stop(int id);
}

namespace engine {

class FetchTransport final : public WebTransport {
 public:
  // The transport of each running transfer, by id: ids are never reused.
  static std::unordered_map<int, FetchTransport*>& owners() {
    static std::unordered_map<int, FetchTransport*> map;
    return map;
  }
  static FetchTransport* Owner(int id) {
    auto it = owners().find(id);
    return it == owners().end() ? nullptr : it->second;
  }
  // Once the ids are out of owners(), a late call from the page finds no transport instead of a
  // dangling pointer.
  ~FetchTransport() override {
    for (auto& [id, request] : requests_) {
      rw_fetch_stop(id);
      owners().erase(id);
    }
  }

  bool Start(WebRequest& r, std::string& error) override {
    static int nextId = 1;
    const int id = nextId++;
    requests_.emplace(id, &r);
    // Both maps hold the id before the page learns it, so even a call made during rw_fetch_start
    // would find its request.
    owners().emplace(id, this);
    const bool https = r.url_.size() >= 6 && std::equal(r.url_.begin(), r.url_.begin() + 6,
                                                        "https:", [](char a, char b) { return std::tolower(a) == b; });
    // Seconds become whole milliseconds: 2.5 gives 2500. A tiny timeout such as 0.0002 rounds to 0
    // and is raised to 1, because 0 is what a request without a positive timeout sends.
    const int timeoutMs =
        r.timeoutSeconds_ > 0 ? std::max(1, static_cast<int>(std::lround(r.timeoutSeconds_ * 1000))) : 0;
    rw_fetch_start(id, r.url_.c_str(), timeoutMs, https ? 1 : 0);
    return true;
  }
  void Stop(WebRequest& r) override {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
      if (it->second != &r) continue;
      rw_fetch_stop(it->first);
      owners().erase(it->first);
      requests_.erase(it);
      break;
    }
    // A request that has ended is no longer in requests_ but may still wait here; left in place,
    // Perform would report the end of a stopped request.
    std::erase_if(ended_, [&](const auto& e) { return e.first == &r; });
  }
  void Perform(Ended& ended) override {
    for (auto& e : ended_) ended.push_back(std::move(e));
    ended_.clear();
  }

  WebRequest* Find(int id) {
    auto it = requests_.find(id);
    return it == requests_.end() ? nullptr : it->second;
  }
  void Status(int id, int status, const char* statusLine, double contentLength) {
    if (WebRequest* r = Find(id)) {
      r->TakeStatus(status, statusLine);
      if (contentLength >= 0) r->TakeContentLength(static_cast<int64_t>(contentLength));
    }
  }
  // False ends the transfer: the body is over its limit or could not be kept.
  bool Body(int id, const char* data, int n) {
    WebRequest* r = Find(id);
    if (!r) return false;
    try {
      // Taking fewer bytes than offered counts as a refusal. Exceptions become the same false,
      // with their message kept in the request, so none leaves through the page's call.
      return r->TakeBody(data, static_cast<size_t>(n)) == static_cast<size_t>(n);
    } catch (const std::exception& e) {
      r->callbackError_ = e.what();
    } catch (...) {
      r->callbackError_ = "the body could not be kept";
    }
    return false;
  }
  void End(int id, bool completed, const char* error) {
    auto it = requests_.find(id);
    // A second end for one id, or one that comes after Stop, finds nothing here, so a Start queues
    // at most one end.
    if (it == requests_.end()) return;
    WebRequest::TransferEnd end;
    end.completed = completed;
    end.error = error;
    ended_.emplace_back(it->second, std::move(end));
    owners().erase(id);
    requests_.erase(it);
  }

 private:
  std::unordered_map<int, WebRequest*> requests_;
  Ended ended_;
};

std::unique_ptr<WebTransport> WebTransport::Make() { return std::make_unique<FetchTransport>(); }

// The browser decides which authorities https trusts.
void WebRequest::SetExtraCaFile(const std::string& path) {
  if (!path.empty())
    throw InvalidOperationException("cannot trust " + path + ": in a browser, https trusts the browser's authorities");
}
std::string WebRequest::extraCaFile() { return {}; }

}  // namespace engine

// The page's side of a transfer calls these.
extern "C" {
EMSCRIPTEN_KEEPALIVE void rw_fetch_status(int id, int status, const char* statusLine, double contentLength) {
  if (auto* t = engine::FetchTransport::Owner(id)) t->Status(id, status, statusLine, contentLength);
}
EMSCRIPTEN_KEEPALIVE int rw_fetch_body(int id, const char* data, int n) {
  auto* t = engine::FetchTransport::Owner(id);
  return t && t->Body(id, data, n) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void rw_fetch_end(int id, int completed, const char* error) {
  if (auto* t = engine::FetchTransport::Owner(id)) t->End(id, completed != 0, error);
}
}
#endif
