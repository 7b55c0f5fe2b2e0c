/*
 * Wraps one GET request as an awaitable loader that starts in its constructor and completes when
 * the request does. Text, progress and byte counts are read straight from the request; the loader
 * itself keeps just the bundle and its error. The end of the file exposes it to scripts.
 */
#include "engine/net/WWW.h"

#include "engine/assets/AssetBundle.h"
#include "engine/core/Reflect.h"
#include "engine/net/WebRequest.h"

namespace engine {

WWW::WWW(std::string url) : request_(WebRequest::Get(std::move(url))) {
  request_->SendWebRequest();
  // The request outlives nothing it points to: it only marks this loader done.
  request_->OnCompleted([this](AsyncOperation&) {
    if (!closing_) Complete();
  });
}

WWW::~WWW() {
  // A request still running must not complete a loader that is going: its
  // callbacks would see a half-destroyed loader.
  closing_ = true;
  if (!request_->isDone()) request_->Abort();
}

const std::string& WWW::url() const { return request_->url(); }

// A download error wins. A bundle error shows up only after assetBundle() has tried to open the
// body.
const std::string& WWW::error() const { return request_->error().empty() ? bundleError_ : request_->error(); }

const std::string& WWW::text() const { return request_->text(); }

uint64_t WWW::bytesDownloaded() const { return request_->downloadedBytes(); }

float WWW::downloadProgress() const { return request_->progress(); }

std::shared_ptr<AssetBundle> WWW::assetBundle() {
  // Asking too early gives null without using up the single attempt below.
  if (!request_->isDone() || !request_->error().empty()) return nullptr;
  if (!bundleTried_) {
    // Marked before the attempt, so a body that fails to open is not parsed again; later calls
    // return null and error() keeps the reason.
    bundleTried_ = true;
    try {
      bundle_ = AssetBundle::LoadFromMemory(request_->text(), request_->url());
    } catch (const std::exception& e) {
      bundleError_ = e.what();
    }
  }
  return bundle_;
}

// Leaves closing_ false, so the request's completion can still complete this loader.
void WWW::Dispose() { request_->Abort(); }

using namespace reflect;

// Scripts see an empty error as nil, and reading assetBundle there makes the same one-time
// attempt.
REELWICK_REFLECT(WWW) {
  Class<WWW>("Engine.WWW", "The legacy web loader: a GET started when made; yield it, then read the result")
      .base<AsyncOperation>()
      .constructor<std::string>("Starts a GET of the url")
      .names({"url"})
      .readonly("url", &WWW::url, "The address requested")
      .readonly(
          "isDone", [](WWW& w) { return w.isDone(); }, "Whether the download has ended")
      .readonly("progress", &WWW::downloadProgress, "Share of the body received, 0 to 1")
      .readonly(
          "error", [](WWW& w) -> Value { return w.error().empty() ? Value(Nil{}) : Value(w.error()); },
          "What went wrong, or nil")
      .readonly("text", &WWW::text, "The body as text")
      .readonly("bytes", &WWW::text, "The body's bytes, as a Lua string")
      .readonly("bytesDownloaded", &WWW::bytesDownloaded, "Bytes of body received")
      .readonly("assetBundle", &WWW::assetBundle, "The body opened as a bundle, or nil")
      .method("Dispose", &WWW::Dispose, "Ends a running download");
}

}  // namespace engine
