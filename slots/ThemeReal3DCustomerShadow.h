#pragma once
// The projected shadow of a drum symbol. Before the first frame every renderer
// of the symbol that draws with the drum's unlit shader gets its own material of
// the shadow shader and a property block holding the old material's texture,
// cull mode and window; after all updates, every frame, the blocks follow the
// symbol's "CurvePos" placement.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Renderer.h"

// Orders renderer handles by their handle, which stays put when the renderer is
// destroyed, so the map keeps its order through destructions.
struct RendererRefLess {
  bool operator()(const engine::Ref<engine::Renderer>& a, const engine::Ref<engine::Renderer>& b) const {
    return a.handleShared().get() < b.handleShared().get();
  }
};

class ThemeReal3DCustomerShadow : public engine::Behaviour {
 public:
  static constexpr const char* kSymbolShader = "Customer/Theme/Zantoro/CustomerUnlitTexture";
  static constexpr const char* kShadowShader = "Customer/Theme/Zantoro/CustomerUnlitTextureShadow";

  void Start() override;
  void LateUpdate() override;
  // The shadow materials belong to this component.
  void OnDestroy() override;

  float fDistance = 25;
  float _ShadowFalloff = 0.01f;
  float _ShadowInvLen = 1;
  engine::Vector4 _ShadowFadeParams{500, 0, 0.2f, 0};
  std::map<engine::Ref<engine::Renderer>, std::shared_ptr<engine::MaterialPropertyBlock>, RendererRefLess> mMatList;

  // The projection's vertical slope for a "CurvePos" at world height y.
  static float ProjectionSlope(float y);

 private:
  std::vector<engine::Ref<engine::Material>> ownedMaterials_;
};
