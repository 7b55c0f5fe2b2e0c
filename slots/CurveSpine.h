#pragma once
// Sends a skeleton renderer's atlas materials to one band material, so the
// skeleton bends onto the drum of the nearest CurveGroup and is cut to its
// band. Under a CurveAlphaMask it also fades by the mask sprite.
#include <string>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Sprite.h"
#include "slots/CurveMaskMapping.h"

class CurveSpine : public engine::Behaviour {
 public:
  static constexpr const char* kShaderName = "Customer/CurveSpine";

  engine::Ref<engine::Material> m_material;
  std::string m_sortingLayerName = "Default";
  int32_t m_sortingOrder = 0;
  engine::Color m_color = engine::Color::white();
  engine::Ref<engine::MeshRenderer> m_meshRenderer;
  int m_centerPropertyId = -1, m_colorPropertyId = -1, m_areaWidthPropertyId = -1, m_areaHeightPropertyId = -1,
      m_alphaMaskPropertyId = -1, m_alphaAreaPropertyId = -1;

  void Build();
  // Fed by the mask every frame: an unchanged skeleton under an unchanged
  // mask, with the same material, writes nothing.
  void SetMaskArea(const engine::Vector3& areaMin, const engine::Vector3& areaMax, engine::Sprite* sprite);

  // Every write waits for Build: before it, writes are dropped.
  int32_t sortingOrder() const { return m_sortingOrder; }
  void setSortingOrder(int32_t order);
  const engine::Color& color() const { return m_color; }
  void setColor(const engine::Color& color);
  float alpha() const { return m_color.a; }
  void setAlpha(float alpha);
  void setCenter(const engine::Vector3& center);

  void Start() override { Build(); }
  void OnDestroy() override;
  // Called by the mask the skeleton registers with: its material takes the mask keyword.
  void JoinedMask();

 private:
  bool joinedMask_ = false;
  CurveMaskInputs lastMask_;
  // By id: a material made after the last one went can take its address.
  int64_t lastMaskMaterial_ = 0;
};
