#pragma once
// A two-slot skeleton on one 4x2 atlas page: slot "a" shows the red half of
// the page as a 16x16 quad left of the origin, slot "b" (on bone "arm", 8
// units right) the green half right of it.
#include <string>

#include "engine/anim/SkeletonDataAsset.h"
#include "engine/render/Texture2D.h"

namespace skeleton_test {

inline const char* kPairSkeleton = R"({
  "name": "pair",
  "atlases": [ { "name": "pair", "pages": [ { "name": "pair.png", "texture": "pair.png",
      "regions": [ { "name": "red", "rect": [0, 0, 2, 2] }, { "name": "green", "rect": [2, 0, 2, 2] } ] } ] } ],
  "bones": [ { "name": "root" }, { "name": "arm", "parent": "root", "x": 8 } ],
  "slots": [ { "name": "a", "bone": "root", "attachment": "red" },
             { "name": "b", "bone": "arm", "attachment": "green" } ],
  "attachments": {
    "a": { "red": { "x": -8, "width": 16, "height": 16 } },
    "b": { "green": { "width": 16, "height": 16 }, "red": { "width": 16, "height": 16 } } },
  "animations": {
    "spin": { "bones": { "arm": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 360 } ] } } },
    "swap": { "duration": 1, "slots": { "b": {
        "attachment": [ { "time": 0.5, "name": "red" } ],
        "color": [ { "time": 0, "color": [1, 1, 1, 1] }, { "time": 1, "color": [1, 1, 1, 0] } ] } } },
    "rise": { "bones": { "arm": { "translate": [ { "time": 0, "x": 0, "y": 0 }, { "time": 2, "x": 0, "y": 10 } ] } } }
  } })";

inline engine::Texture2D* PairTexture() {
  engine::gles::Image img(4, 2, engine::Color32(255, 0, 0, 255));
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) img.SetPixel(x, y, engine::Color32(0, 255, 0, 255));
  auto* t = engine::Asset::New<engine::Texture2D>(img, "pair.png");
  t->setFilterMode(engine::FilterMode::Point);
  return t;
}

inline engine::SkeletonDataAsset* LoadPair(const std::string& json = kPairSkeleton) {
  return engine::SkeletonDataAsset::Load(json, "pair.skel.json", [](const std::string& path) -> engine::Texture2D* {
    return path == "pair.png" ? PairTexture() : nullptr;
  });
}

}  // namespace skeleton_test
