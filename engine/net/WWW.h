#pragma once
// The legacy web loader older scripts use: constructing one starts a GET on the
// current World at once; a routine waits on it like any asynchronous operation,
// then reads the text, the bytes or the bundle.
#include <memory>
#include <string>

#include "engine/core/Routine.h"

namespace engine {

class AssetBundle;
class WebRequest;

class WWW : public AsyncOperation {
 public:
  // InvalidOperationException when no World is running.
  explicit WWW(std::string url);
  ~WWW() override;

  const std::string& url() const;
  // Empty while running and on success.
  const std::string& error() const;
  // The body; empty until done.
  const std::string& text() const;
  uint64_t bytesDownloaded() const;
  float downloadProgress() const;
  // The body opened as a bundle on first use (null, with error() saying why, when it is not one).
  std::shared_ptr<AssetBundle> assetBundle();
  // Ends a running download.
  void Dispose();

 private:
  std::shared_ptr<WebRequest> request_;
  std::shared_ptr<AssetBundle> bundle_;
  std::string bundleError_;
  bool bundleTried_ = false;
  bool closing_ = false;
};

}  // namespace engine
