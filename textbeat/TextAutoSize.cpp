/*
 * Sizes a text so that the sum of its glyph advances fits a width, a mesh text by its character
 * size and a UI text by its font size. Build finds the text component, measures the string,
 * derives the size from the ratio of widths and caps it at a maximum. Setters, Start and
 * LateUpdate all lead to Build, so it has to cope with a component or font that is not there yet
 * and simply returns.
 */
#include "textbeat/TextAutoSize.h"

#include <algorithm>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace {
// A caller's buffer shows up to its first NUL; the tail is not text.
std::u16string_view Shown(std::u16string_view t) { return t.substr(0, std::min(t.find(u'\0'), t.size())); }

// The text component is looked up until it is found, so limits set before it
// was added still take effect; it is missing only if the first frame comes
// without it (said once).
template <class T>
T* FindText(engine::Behaviour& self, engine::Ref<T>& ref, bool started, bool& told, const char* component,
            const char* wanted) {
  if (!ref.get()) ref = self.sceneObject()->template GetComponent<T>();
  // A setter can run Build before Start, when a missing text component is still normal, so the
  // error waits for started. told belongs to the caller, which limits the message to one for each
  // component.
  if (!ref.get() && started && !told) {
    told = true;
    engine::Log::Error(std::string(component) + " on '" + self.sceneObject()->name() + "': the object has no " +
                       wanted + "; the component does nothing until one is added");
  }
  return ref.get();
}
}  // namespace

bool TextMeshAutoSize::Find() { return FindText(*this, m_textMesh, started_, told_, "TextMeshAutoSize", "TextMesh"); }

void TextMeshAutoSize::Start() {
  started_ = true;
  Build();
}

void TextMeshAutoSize::Build() {
  if (!Find()) return;
  engine::TextMesh& t = *m_textMesh;
  const engine::Font* font = t.activeFont();
  if (!font) return;
  engine::CharacterInfo ci;
  float w = 0;
  for (char16_t c : Shown(t.text()))
    if (font->GetCharacterInfo(c, ci, t.effectiveFontSize(), t.fontStyle())) w += static_cast<float>(ci.advance);
  // Empty text, or text without one known glyph, keeps its present size; going on would divide by
  // zero.
  if (w <= 0) return;
  // With advances summing to 200 and a width of 10 the quotient is 10 / 20 = 0.5; a maximum of 0.3
  // would win over it.
  const float size = std::min(m_maxCharacterSize, m_maxWidth / (w * 0.1f));
  if (size != t.characterSize()) t.setCharacterSize(size);  // an equal size would rebuild for nothing
}

bool UITextAutoSize::Find() { return FindText(*this, m_text, started_, told_, "UITextAutoSize", "UI Text"); }

void UITextAutoSize::Start() {
  started_ = true;
  Build();
}

void UITextAutoSize::Build() {
  if (!Find()) return;
  engine::Text& t = *m_text;
  const engine::Font* font = t.activeFont();
  if (!font) return;
  // Measuring at the font's own size, not at the size set last time, keeps the result independent
  // of earlier builds.
  const int own = font->fontSize();
  engine::CharacterInfo ci;
  int s = 0;
  for (char16_t c : Shown(t.text())) {
    if (font->GetCharacterInfo(c, ci, own, t.fontStyle()))
      s += ci.advance;
    else
      engine::Log::Info("字体信息获取失败");
  }
  if (s <= 0) return;
  if (m_maxFontSize == 0) m_maxFontSize = own;
  const auto* rt = dynamic_cast<const engine::RectTransform*>(t.transform());
  const int width = rt ? static_cast<int>(rt->sizeDelta().x) : 0;
  // The product is taken in 64 bits so that it cannot overflow an int, and the division rounds
  // down: own 40, width 300 and s 500 give 24.
  const int n = static_cast<int>(static_cast<int64_t>(own) * width / s);
  t.setFontSize(std::min(n, m_maxFontSize));
}

// ---- registration ----

using namespace engine::reflect;

REELWICK_REFLECT(TextAutoSize) {
  Class<TextMeshAutoSize>("TextMeshAutoSize", "Shrinks a text mesh's character size to fit a width")
      .base<engine::Behaviour>()
      .method("Build", &TextMeshAutoSize::Build, "Recomputes the character size now")
      .property("maxWitdh", &TextMeshAutoSize::maxWitdh, &TextMeshAutoSize::setMaxWitdh,
                "The width to fit, local units; setting it rebuilds")
      .property("maxCharacterSize", &TextMeshAutoSize::maxCharacterSize, &TextMeshAutoSize::setMaxCharacterSize,
                "The largest character size; setting it rebuilds");
  Class<UITextAutoSize>("UITextAutoSize", "Shrinks a UI text's font size to fit its rectangle's width")
      .base<engine::Behaviour>()
      .method("Build", &UITextAutoSize::Build, "Recomputes the font size now")
      .property("maxFontSize", &UITextAutoSize::maxFontSize, &UITextAutoSize::setMaxFontSize,
                "The largest font size (0: the font's own, taken at the first build); setting it rebuilds");
}
