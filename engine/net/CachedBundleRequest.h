#pragma once
// A cache-or-download load of a versioned bundle: the cached bundle when the
// cache holds (url, version) and its signature verifies; otherwise the bundle
// and its detached signature (url + ".sig") are downloaded, stored in the cache
// (each file atomically, only when the signature verifies) and handed out.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleCache.h"
#include "engine/core/Routine.h"

namespace engine {

class CachedBundleRequest : public AsyncOperation {
 public:
  // Starts on the current World; a routine can await the result.
  static std::shared_ptr<CachedBundleRequest> LoadFromCacheOrDownload(std::string url, int64_t version,
                                                                      BundleCache::Settings cache);

  const std::string& url() const { return url_; }
  int64_t version() const { return version_; }
  // Null until done, and when the load failed.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  // Empty unless the load failed.
  const std::string& error() const { return error_; }
  // True when the bundle came from the cache without a download.
  bool fromCache() const { return fromCache_; }

  CachedBundleRequest(std::string url, int64_t version) : url_(std::move(url)), version_(version) {}

 private:
  static Routine Run(std::shared_ptr<CachedBundleRequest> self, BundleCache cache);
  void Fail(std::string error);

  std::string url_;
  int64_t version_;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
  bool fromCache_ = false;
};

}  // namespace engine
