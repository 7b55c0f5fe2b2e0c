/*
 * Carries a GET from sending to its single outcome: success, or one of three kinds of failure.
 * SendWebRequest hands the request to the system, which starts a transfer for a web address or
 * queues a local read. The transport then feeds status, headers and body into the request, and
 * Poll, run in the Input phase, collects what ended, stalled or is local. Each of these goes
 * through FinishTransfer, FinishLocal or Fail, and Complete is reached only from Fail and Succeed.
 * The system's list holds a reference to each running request, and system_ points back so that
 * Abort can take it out.
 */
#include "engine/net/WebRequest.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Package.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Reflect.h"
#include "engine/net/WebTransport.h"

namespace engine {

namespace {

constexpr const char* kAborted = "Request aborted";

// Seconds on a clock that never jumps when the system time is changed, so a clock adjustment can't
// fake or hide a stall. Only differences between two readings mean anything.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string TooLarge(uint64_t limit) {
  return "the body is larger than the limit of " + std::to_string(limit) + " bytes";
}

}  // namespace

// ---- WebRequest ----------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string filePath)
    : url_(std::move(url)),
      filePath_(std::move(filePath)),
      maxBodyBytes_(filePath_.empty() ? kDefaultMaxBodyBytes : kDefaultMaxFileBytes) {}

// The constructor is private, which rules out make_shared here. Shared ownership from the start is
// required because SendWebRequest and Abort call shared_from_this.
std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), {}));
}

std::shared_ptr<WebRequest> WebRequest::GetToFile(std::string url, std::string path) {
  // An empty filePath_ is how the rest of the code recognises a request kept in memory, so an
  // empty path would silently turn the download into one.
  if (path.empty()) throw ArgumentException("a download to a file needs a file path");
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(path)));
}

// The body stays in memory, under the memory limit, because Succeed opens the bundle from body_.
// The handler's presence is what makes Succeed do so.
std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(std::string url) {
  std::shared_ptr<WebRequest> r = Get(std::move(url));
  r->bundleHandler_ = std::make_shared<DownloadHandlerAssetBundle>();
  return r;
}

std::shared_ptr<AssetBundle> DownloadHandlerAssetBundle::GetContent(const WebRequest& request) {
  const auto& handler = request.bundleHandler();
  return handler ? handler->assetBundle() : nullptr;
}

// A request the system still polls is held by it, so none ends mid-transfer.
WebRequest::~WebRequest() { DiscardTempFile(); }

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
  World* world = World::current();
  if (!world) throw InvalidOperationException("cannot send the request to " + url_ + ": no World is running");
  return SendWebRequest(world->GetOrAddSystem<WebRequestSystem>());
}

std::shared_ptr<WebRequest> WebRequest::SendWebRequest(WebRequestSystem& system) {
  auto self = shared_from_this();
  if (sent_) throw InvalidOperationException("the request to " + url_ + " was already sent");
  // Set before Start, so a request that fails to start counts as sent and can't be sent again.
  sent_ = true;
  if (!isDone()) system.Start(self);  // an abort before sending leaves it done
  return self;
}

void WebRequest::Abort() {
  if (isDone()) return;
  auto keep = shared_from_this();  // the system may hold the last other reference
  // Leaves the system before Fail completes the request, so callbacks find it already off the
  // list. A request not sent yet has no system and is just marked failed.
  if (system_) system_->Remove(*this);
  Fail(Result::ConnectionError, kAborted);
}

void WebRequest::Dispose() {
  Abort();
  // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
  std::string().swap(body_);
}

// Takes a chunk whole or not at all. With a limit of 100 bytes and 90 stored, a chunk of 20 would
// make 110: nothing is stored, and the 0 returned differs from n, which makes libcurl stop.
// FinishTransfer then reports callbackError_. The bytes still count in receivedBytes_, since they
// did arrive.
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

// Windows follow one another and are judged only once full. Take 10 seconds and 1000 bytes, with a
// window opened at 5000 received bytes: 6200 after 10 seconds is 1200 more, so a new window opens
// at now; 5400 is only 400 more, so the request has stalled. The caller stops the transfer and
// fails the request.
bool WebRequest::CheckStall(double now) {
  if (stallSeconds_ <= 0 || now - windowStart_ < stallSeconds_) return false;
  if (receivedBytes_ - windowBytes_ >= stallBytes_) {
    windowStart_ = now;
    windowBytes_ = receivedBytes_;
    return false;
  }
  return true;
}

void WebRequest::TakeStatus(int64_t code, std::string statusLine) {
  responseCode_ = code;
  statusLine_ = std::move(statusLine);
}

// An unknown (-1) or zero length leaves progress alone, which also avoids dividing by zero. 500 of
// 2000 bytes gives 0.25, and 2000 of 2000 gives 0.999.
void WebRequest::UpdateProgress() {
  // Reaches 1 only when the request is done.
  if (contentLength_ > 0)
    setProgress(
        std::min(0.999f, static_cast<float>(static_cast<double>(downloaded_) / static_cast<double>(contentLength_))));
}

void WebRequest::DiscardTempFile() { tempFile_.reset(); }

// Result and error are set before Complete, because completion callbacks may read them. Text
// already received stays in body_, so the page sent with a 404 can still be read.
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
      // Fail completes the request, so the return below keeps it from completing a second time as
      // a success.
      Fail(Result::DataProcessingError, e.what());
      return;
    }
  }
  result_ = Result::Success;
  error_.clear();
  Complete();
}

void WebRequest::FinishTransfer(const TransferEnd& end) {
  // The length may become known only as the transfer ends.
  UpdateProgress();
  if (!end.completed) {
    // Checked first: when the body callback stops a transfer, libcurl knows only of a write error,
    // while callbackError_ holds the real reason.
    if (!callbackError_.empty()) {
      Fail(Result::DataProcessingError, callbackError_);
    } else if (end.tooLarge) {
      Fail(Result::DataProcessingError, TooLarge(maxBodyBytes_));
    } else {
      Fail(Result::ConnectionError, end.error);
    }
    return;
  }
  const std::string statusText = statusLine_.empty() ? "HTTP status " + std::to_string(responseCode_) : statusLine_;
  if (responseCode_ >= 400) {
    Fail(Result::ProtocolError, statusText);
    return;
  }
  if (responseCode_ >= 300) {
    // The transport follows every redirect it can: what is left has no usable location.
    Fail(Result::ProtocolError, statusText + " (a redirect that was not followed)");
    return;
  }
  if (tempFile_) {
    // Only a whole body replaces the target.
    try {
      // Committed before Succeed, so whoever waits on the request finds the new file in place.
      tempFile_->Commit();
    } catch (const std::exception& e) {
      Fail(Result::DataProcessingError, e.what());
      return;
    }
    tempFile_.reset();
  }
  Succeed();
}

// A local read has no status, so responseCode_ stays 0, and a file that can't be read counts as a
// connection error, like a server that can't be reached.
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

WebRequestSystem::WebRequestSystem(World& world) : world_(&world), transport_(WebTransport::Make()) {
  // The handler captures this, so the destructor has to remove it before anything else goes.
  phase_ = world.AddPhaseHandler(
      Phase::Input, [this] { Poll(); }, "web requests");
}

WebRequestSystem::~WebRequestSystem() {
  world_->RemovePhaseHandler(phase_);
  // The loop walks its own list, since completion callbacks may change active_. Clearing system_
  // leaves no ended request pointing at the destroyed system.
  auto running = std::move(active_);
  active_.clear();
  for (auto& r : running) {
    StopTransfer(*r);
    r->system_ = nullptr;
    r->Fail(WebRequest::Result::ConnectionError, kAborted);
  }
}

// Does nothing without a transfer, so local and ended requests may be passed in. It leaves active_
// alone, which lets Poll call it while walking that list.
void WebRequestSystem::StopTransfer(WebRequest& request) {
  if (!request.transferring_) return;
  transport_->Stop(request);
  request.transferring_ = false;
}

// A request that can't start completes with its error before this returns and never enters
// active_.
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
      // Must exist before the transfer starts: TakeBody writes to memory when there is no
      // temporary file.
      r.tempFile_ = std::make_unique<fs::TemporaryFile>(r.filePath_);
    } catch (const std::exception& e) {
      r.system_ = nullptr;
      r.Fail(WebRequest::Result::DataProcessingError, e.what());
      return;
    }
  }
  // Opens the first stall window, so time spent connecting counts. Left at 0, the window would
  // look long expired at the first poll.
  r.windowStart_ = SteadySeconds();
  std::string error;
  if (!transport_->Start(r, error)) {
    r.system_ = nullptr;
    r.Fail(WebRequest::Result::ConnectionError, error);
    return;
  }
  r.transferring_ = true;
  active_.push_back(request);
}

void WebRequestSystem::Remove(WebRequest& request) {
  StopTransfer(request);
  request.system_ = nullptr;
  // This may drop the list's reference, so the caller must hold one of its own, as Abort does.
  std::erase_if(active_, [&](const auto& p) { return p.get() == &request; });
}

void WebRequestSystem::Poll() {
  if (polling_ || active_.empty()) return;
  polling_ = true;
  // Finished requests leave the list before any of them completes, since a
  // completion callback may send or abort requests.
  WebTransport::Ended ended;
  // Runs before the stall check, so bytes that arrived since the last frame are counted first.
  transport_->Perform(ended);
  std::vector<std::pair<std::shared_ptr<WebRequest>, WebRequest::TransferEnd>> finished;
  for (auto& [request, end] : ended) {
    WebRequest* const done = request;
    auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r.get() == done; });
    if (it == active_.end()) continue;
    (*it)->transferring_ = false;
    // The copied pointer keeps the request alive once the list lets go of it.
    finished.emplace_back(*it, std::move(end));
  }
  // A stalled request ends like a finished one, with its own error.
  std::vector<std::shared_ptr<WebRequest>> stalled;
  const double now = SteadySeconds();
  for (auto& r : active_) {
    if (r->local_ || !r->transferring_) continue;
    if (r->CheckStall(now)) {
      StopTransfer(*r);
      stalled.push_back(r);
    }
  }
  std::vector<std::shared_ptr<WebRequest>> local;
  for (auto& r : active_)
    if (r->local_) local.push_back(r);
  // Only remote requests with a live transfer stay. A local request sent by a callback below joins
  // the list after this and is read in the next poll.
  std::erase_if(active_, [&](const auto& r) { return r->local_ || !r->transferring_; });
  polling_ = false;

  for (auto& [r, end] : finished) {
    r->system_ = nullptr;
    r->FinishTransfer(end);
  }
  for (auto& r : stalled) {
    r->system_ = nullptr;
    char limit[32];
    // %g prints 30 as "30" and 2.5 as "2.5", where std::to_string would give "30.000000".
    std::snprintf(limit, sizeof limit, "%g", r->stallSeconds_);
    r->Fail(WebRequest::Result::ConnectionError,
            "Stalled: fewer than " + std::to_string(r->stallBytes_) + " bytes arrived in " + limit + " seconds");
  }
  for (auto& r : local) {
    r->system_ = nullptr;
    // A callback run earlier in this poll may have aborted it.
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
            // The native GetContent takes a reference, so a nil from a script has to be caught
            // here.
            if (!r) throw NullReferenceException("GetContent needs a web request");
            return DownloadHandlerAssetBundle::GetContent(*r);
          },
          "The bundle of a finished bundle request, or nil")
      .names({"request"});
  // SendWebRequest is overloaded, and the lambda picks the version for the current World. An empty
  // error becomes nil, so scripts can test it directly.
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
