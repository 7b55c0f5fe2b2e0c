#pragma once
// A cache-or-download load of a versioned bundle: the cached bundle when the
// cache holds (url, version) and its signature verifies; otherwise the bundle
// and its detached signature (url + ".sig") are downloaded, stored in the cache
// (each file atomically, only when the signature verifies) and handed out.
// Both downloads end at the time-out and at the stall limit (fewer than
// stallBytes in any stallSeconds, so a trickle ends too), and a body larger
// than its limit ends its download; the load then fails with the reason.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleCache.h"
#include "engine/core/Routine.h"

namespace engine {

struct BundleDownloadLimits {
  double timeoutSeconds = 60;
  double stallSeconds = 10;
  uint64_t stallBytes = 4096;
  uint64_t maxBundleBytes = uint64_t{256} << 20;
  uint64_t maxSignatureBytes = 64 * 1024;
};

class CachedBundleRequest : public AsyncOperation {
 public:
  using Limits = BundleDownloadLimits;

  // Starts on the current World; a routine can await the result.
  static std::shared_ptr<CachedBundleRequest> LoadFromCacheOrDownload(std::string url, int64_t version,
                                                                      BundleCache::Settings cache,
                                                                      Limits limits = Limits());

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
  static Routine Run(std::shared_ptr<CachedBundleRequest> self, BundleCache cache, Limits limits);
  void Fail(std::string error);

  std::string url_;
  int64_t version_;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
  bool fromCache_ = false;
};

}  // namespace engine
