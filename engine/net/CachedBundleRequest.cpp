/*
 * Runs a bundle load as a routine on the current World. It tries the cache first; failing that, it
 * fetches the bundle and its signature, stores them and opens the bundle through the cache. The
 * shared request carries the outcome, and its result fields are written before Complete, so
 * whoever waits finds them ready.
 */
#include "engine/net/CachedBundleRequest.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/net/WebRequest.h"

namespace engine {

std::shared_ptr<CachedBundleRequest> CachedBundleRequest::LoadFromCacheOrDownload(std::string url, int64_t version,
                                                                                  BundleCache::Settings settings,
                                                                                  Limits limits) {
  auto request = std::make_shared<CachedBundleRequest>(std::move(url), version);
  World* world = World::current();
  if (!world) throw InvalidOperationException("LoadFromCacheOrDownload needs a running World");
  // The routine holds the request until it completes; it runs its first step now.
  world->StartRoutine(nullptr, Run(request, BundleCache(std::move(settings)), limits));
  return request;
}

void CachedBundleRequest::Fail(std::string error) {
  // Set before Complete, so the reason is readable once the request is done.
  error_ = std::move(error);
  Log::Error("bundle '" + url_ + "' version " + std::to_string(version_) + ": " + error_);
  Complete();
}

// Static, holding the request: the caller may let go of it while the load runs.
Routine CachedBundleRequest::Run(std::shared_ptr<CachedBundleRequest> self, BundleCache cache, Limits limits) {
  // References into the request stay valid across the waits because self is held by the routine.
  const std::string& url = self->url_;
  const int64_t version = self->version_;
  if (cache.IsVersionCached(url, version)) {
    self->bundle_ = cache.LoadBundle(url, version);  // verified; a failure is logged there
    // A cached bundle that does not open is no failure yet: control falls through to the download.
    if (self->bundle_) {
      self->fromCache_ = true;
      self->Complete();
      co_return;
    }
  }
  auto limited = [&](std::string address, uint64_t maxBytes) {
    auto request = WebRequest::Get(std::move(address));
    request->setTimeout(limits.timeoutSeconds);
    request->setStallLimit(limits.stallSeconds, limits.stallBytes);
    request->setMaxBodyBytes(maxBytes);
    return request->SendWebRequest();
  };
  // Both downloads are sent before the first wait, so neither has to wait for the other.
  auto body = limited(url, limits.maxBundleBytes);
  auto signature = limited(url + ".sig", limits.maxSignatureBytes);
  co_await body;
  if (!body->error().empty()) {
    // Without its bundle the signature is of no use, so its download is ended too.
    signature->Abort();
    self->Fail("download failed: " + body->error());
    co_return;
  }
  co_await signature;
  if (!signature->error().empty()) {
    self->Fail("signature download failed: " + signature->error());
    co_return;
  }
  // An exception while storing becomes a failed load, so the request still completes.
  try {
    std::string why;
    if (!cache.Put(url, version, body->text(), signature->text(), &why)) {
      self->Fail("the downloaded bundle was refused (" + why + "); nothing stored");
      co_return;
    }
  } catch (const std::exception& e) {
    self->Fail(std::string("cannot store the bundle: ") + e.what());
    co_return;
  }
  // Opened from the cache like a cached hit, but fromCache_ stays false.
  self->bundle_ = cache.LoadBundle(url, version);
  if (!self->bundle_) {
    self->Fail("the stored bundle cannot be opened");
    co_return;
  }
  self->Complete();
}

}  // namespace engine
