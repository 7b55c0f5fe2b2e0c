/*
 * Serves a versioned bundle from a local cache, or downloads and stores it first. The entry point
 * creates the request and starts Run as a routine; Run tries the cache, then fetches body and
 * signature, has the cache check and store them, and loads the bundle back from there. Its endings
 * go through Complete, directly or by way of Fail, after the result fields are set.
 */
#include "engine/net/CachedBundleRequest.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/net/WebRequest.h"

namespace engine {

std::shared_ptr<CachedBundleRequest> CachedBundleRequest::LoadFromCacheOrDownload(std::string url, int64_t version,
                                                                                  BundleCache::Settings settings) {
  auto request = std::make_shared<CachedBundleRequest>(std::move(url), version);
  World* world = World::current();
  if (!world) throw InvalidOperationException("LoadFromCacheOrDownload needs a running World");
  // The routine holds the request until it completes; it runs its first step now.
  world->StartRoutine(nullptr, Run(request, BundleCache(std::move(settings))));
  return request;
}

void CachedBundleRequest::Fail(std::string error) {
  error_ = std::move(error);
  Log::Error("bundle '" + url_ + "' version " + std::to_string(version_) + ": " + error_);
  Complete();
}

// Static, holding the request: the caller may let go of it while the load runs.
Routine CachedBundleRequest::Run(std::shared_ptr<CachedBundleRequest> self, BundleCache cache) {
  const std::string& url = self->url_;
  const int64_t version = self->version_;
  if (cache.IsVersionCached(url, version)) {
    self->bundle_ = cache.LoadBundle(url, version);  // verified; a failure is logged there
    if (self->bundle_) {
      self->fromCache_ = true;
      self->Complete();
      co_return;
    }
  }
  // Both downloads are sent before either is awaited, so they overlap. A cached entry that failed
  // to load also falls through to here and is fetched again.
  auto body = WebRequest::Get(url)->SendWebRequest();
  auto signature = WebRequest::Get(url + ".sig")->SendWebRequest();
  co_await body;
  co_await signature;
  if (!body->error().empty()) {
    self->Fail("download failed: " + body->error());
    co_return;
  }
  if (!signature->error().empty()) {
    self->Fail("signature download failed: " + signature->error());
    co_return;
  }
  try {
    if (!cache.Put(url, version, body->text(), signature->text())) {
      self->Fail("the downloaded bundle's signature does not verify; nothing stored");
      co_return;
    }
  } catch (const std::exception& e) {
    self->Fail(std::string("cannot store the bundle: ") + e.what());
    co_return;
  }
  // Reading the bundle back from the cache means both paths open it the same way; fromCache_ stays
  // false here.
  self->bundle_ = cache.LoadBundle(url, version);
  if (!self->bundle_) {
    self->Fail("the stored bundle cannot be opened");
    co_return;
  }
  self->Complete();
}

}  // namespace engine
