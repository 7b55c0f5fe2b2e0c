#pragma once
// The texts a counter or a graph label writes to: the engine's UI text and the
// two variants of its signed-distance-field text.
#include <string>
#include <string_view>

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/text/Text.h"

namespace Reelwick {

using UITextTarget = engine::Text;
using UISdfTextTarget = engine::SdfTextUI;
using WorldSdfTextTarget = engine::SdfText;

// Sets UTF-8 text through a reused UTF-16 buffer: formatted numbers are ASCII, so a
// running counter writes without allocating once the buffer has grown.
template <class TextComponent>
void WriteText(TextComponent& target, std::string_view utf8, std::u16string& scratch) {
  scratch.clear();
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : utf8) scratch.push_back(static_cast<char16_t>(c));
  } else {
    scratch = engine::reflect::Utf8ToUtf16(utf8);
  }
  target.setText(scratch);
}

}  // namespace Reelwick
