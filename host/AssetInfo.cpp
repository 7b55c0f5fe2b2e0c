/*
 * Registers the two bundle records for reflection, so that scripts can create them empty and fill
 * in their fields; the list holds its records through shared pointers.
 */
#include "host/AssetInfo.h"

#include "engine/core/Reflect.h"

using namespace engine::reflect;

REELWICK_REFLECT(AssetInfo) {
  Class<AssetInfo>("AssetInfo", "A downloadable bundle: key, address and version")
      .constructor<>("An empty record")
      .field("key", &AssetInfo::key, "The bundle's key")
      .field("url", &AssetInfo::url, "Where it is downloaded from")
      .field("version", &AssetInfo::version, "Its version");
  Class<AssetsConfig>("AssetsConfig", "The list of downloadable bundles")
      .constructor<>("An empty list")
      .field("assets", &AssetsConfig::assets, "The bundles");
}
