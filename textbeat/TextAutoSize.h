#pragma once
// Keep a text inside a width by shrinking it as its content grows: the plain
// text mesh through its character size, a UI text through its font size.
// Both measure by summing glyph advances and recompute after every frame's updates.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/text/Text.h"
#include "engine/text/TextMesh.h"

class TextMeshAutoSize : public engine::Behaviour {
 public:
  float m_maxWidth = 0;
  float m_maxCharacterSize = 0;

  float maxWitdh() const { return m_maxWidth; }
  void setMaxWitdh(float w) {
    m_maxWidth = w;
    Build();
  }
  float maxCharacterSize() const { return m_maxCharacterSize; }
  void setMaxCharacterSize(float s) {
    m_maxCharacterSize = s;
    Build();
  }
  void Build();

  void Start() override;
  void LateUpdate() override { Build(); }

 private:
  bool Find();
  engine::Ref<engine::TextMesh> m_textMesh;
  bool started_ = false, told_ = false;
};

class UITextAutoSize : public engine::Behaviour {
 public:
  int32_t m_maxFontSize = 0;

  int32_t maxFontSize() const { return m_maxFontSize; }
  void setMaxFontSize(int32_t s) {
    m_maxFontSize = s;
    Build();
  }
  void Build();

  void Start() override;
  void LateUpdate() override { Build(); }

 private:
  bool Find();
  engine::Ref<engine::Text> m_text;
  bool started_ = false, told_ = false;
};
