#pragma once
// Sprite sheets: a ".sprites.json" file beside its texture.
//
//   { "texture": "symbols.png",          // path relative to the sheet's folder (or bundle path)
//     "pixelsPerUnit": 100,              // default for every sprite; 100 when left out
//     "sprites": [
//       { "name": "seven",
//         "rect": [x, y, width, height], // full rect in texture pixels, y up from the bottom
//         "pivot": [0.5, 0.5],           // normalised to rect; centre when left out
//         "border": [l, b, r, t],        // nine-slice border in pixels; none when left out
//         "pixelsPerUnit": 100,          // overrides the sheet's
//         "textureRect": [x, y, w, h],   // packed sprites: where the trimmed pixels lie
//         "offset": [dx, dy] } ] }       // packed sprites: textureRect's place inside rect
//
// A malformed sheet is refused with a FormatException naming the file and,
// where it can, the sprite and the member.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Vector.h"

namespace engine {

class Sprite;
class Texture2D;

class SpriteSheet {
 public:
  struct Entry {
    std::string name;
    Rect rect;
    Rect textureRect;
    Vector2 offset;
    Vector2 pivot{0.5f, 0.5f};
    Vector4 border;
    float pixelsPerUnit = 100;
    bool packed = false;
  };

  static SpriteSheet Parse(std::string_view json, std::string fileName);
  // Parses the file and loads its texture from beside it.
  static SpriteSheet LoadFile(const std::string& path);

  const std::string& fileName() const { return fileName_; }
  const std::string& texturePath() const { return texturePath_; }
  const std::vector<Entry>& entries() const { return entries_; }

  // Makes one sprite per entry on `texture` (which must hold every rect).
  // The sheet keeps them; a second call returns the same sprites.
  const std::vector<Sprite*>& CreateSprites(Texture2D* texture);
  const std::vector<Sprite*>& sprites() const { return sprites_; }
  Texture2D* texture() const { return texture_; }
  // The sprite of that name, or null.
  Sprite* Find(std::string_view name) const;

 private:
  std::string fileName_;
  std::string texturePath_;
  std::vector<Entry> entries_;
  Texture2D* texture_ = nullptr;
  std::vector<Sprite*> sprites_;
};

}  // namespace engine
