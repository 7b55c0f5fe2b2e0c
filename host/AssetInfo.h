#pragma once
// Records without behaviour that the scripts use to describe downloadable bundles.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AssetInfo {
 public:
  std::string key;
  std::string url;
  int32_t version = 0;
};

class AssetsConfig {
 public:
  std::vector<std::shared_ptr<AssetInfo>> assets;
};
