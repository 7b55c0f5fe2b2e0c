#pragma once
// Shaders found by name. Each lives in a file "<name>.glsl" under a shader
// folder (shaders/Sprites/Default.glsl is "Sprites/Default"): a header of
// "@" lines declares its properties with defaults, keywords, render queue and
// render state, then "@vertex" and "@fragment" hold GLSL ES 3.00 bodies.
// docs/shaders.md describes the format. Programs are compiled on first draw,
// one per set of enabled keywords, and cached.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Asset.h"
#include "engine/render/PropertySheet.h"

namespace engine {

namespace gles {
class Program;
}
class Material;

struct ShaderProperty {
  std::string name;
  int id = -1;
  PropertyType type = PropertyType::Float;
  int arraySize = 0;  // arrays only
  PropertyValue defaultValue;
};

// A render-state number: a constant, or the value of a material property.
struct ShaderStateValue {
  int constant = 0;
  int propertyId = -1;
  int Resolve(const class Shader& shader, const PropertySheet* values) const;
};

class Shader : public Asset {
 public:
  static constexpr int kMaxKeywords = 32;

  // The shader of that name, loading it on first request. A missing or
  // malformed shader logs one error naming it (once per name) and gives null;
  // materials without a shader draw with the error shader.
  static Shader* Find(std::string_view name);
  // The magenta stand-in for a missing or broken shader. Never null.
  static Shader* errorShader();
  // Same table as the free PropertyToID.
  static int PropertyToID(std::string_view name) { return engine::PropertyToID(name); }

  // Folders searched in order after those of REELWICK_SHADER_PATH (colon-separated)
  // and before the built-in shaders folder.
  static void AddSearchPath(std::string folder);
  // A shader from text, found by `name` before any file (bundles, tests).
  // Replaces an earlier shader of the name for later Finds.
  static void RegisterSource(std::string name, std::string source);
  // Parses shader text. Throws FormatException naming `name` for a bad header.
  static Shader* Parse(std::string name, std::string_view source);

  explicit Shader(std::string name);
  ~Shader() override;

  int renderQueue() const { return renderQueue_; }
  const std::vector<ShaderProperty>& properties() const { return properties_; }
  const ShaderProperty* FindProperty(int id) const;
  int FindPropertyIndex(int id) const;
  const std::vector<std::string>& keywords() const { return keywords_; }
  // -1 for a keyword the shader does not declare.
  int KeywordIndex(std::string_view keyword) const;
  bool isSupported() const { return !broken_; }
  // The shader drawn first with the same material values ("@basepass NAME"), for
  // shaders that add to what another draws (a symbol and then its shadow); null for none.
  Shader* basePass() const;

  // The property ("@batch NAME", a colour or vector) that consecutive draws may
  // carry per vertex in a_tangent instead of a uniform, so draws differing only
  // in it are drawn as one; -1 for none. The shader reads a_tangent in place of
  // the uniform while its u_Batched is 1. Batched draws send position, uv,
  // colour and the carried value only: a variant reading a_normal or a_uv2
  // draws unbatched.
  int batchPropertyIndex() const { return batchProperty_; }
  bool blend() const { return blend_; }
  const ShaderStateValue& srcBlend() const { return srcBlend_; }
  const ShaderStateValue& dstBlend() const { return dstBlend_; }
  const ShaderStateValue& cull() const { return cull_; }      // 0 off, 1 front, 2 back
  const ShaderStateValue& zTest() const { return zTest_; }    // 0 off, else the compare function 1..8
  const ShaderStateValue& zWrite() const { return zWrite_; }  // 0 or 1
  // "@stencil REF COMP OP": the stencil test of the draws. COMP 0 disables it,
  // 1..8 are never, less, equal, lequal, greater, notequal, gequal, always; OP
  // (on pass) 0..7 keep, zero, replace, incrsat, decrsat, invert, incrwrap, decrwrap.
  bool hasStencil() const { return hasStencil_; }
  const ShaderStateValue& stencilRef() const { return stencilRef_; }
  const ShaderStateValue& stencilComp() const { return stencilComp_; }
  const ShaderStateValue& stencilOp() const { return stencilOp_; }

  struct UniformBinding {
    int propertyIndex;
    int location;
    int textureUnit;  // textures only
  };
  struct Variant {
    std::unique_ptr<gles::Program> program;
    std::vector<UniformBinding> uniforms;
    int matrixVP = -1;
    int time = -1;
    int screenParams = -1;  // u_ScreenParams: the camera's pixel width, height and their inverses
    int batched = -1;       // u_Batched
    // Reads no vertex input a batched draw leaves out (a_normal, a_uv2).
    bool batchInputsOnly = false;
    bool failed = false;
  };
  // The program for a keyword set (bit i = keywords()[i]), compiled on first
  // request. A compile or link failure logs the shader's name with the GLSL
  // log once and gives null. Needs the GL context.
  const Variant* GetVariant(uint32_t keywordMask);
  // How many variants have been compiled (or failed), for tests.
  size_t variantCount() const { return variants_.size(); }

 private:
  void ParseText(std::string_view source);

  std::vector<ShaderProperty> properties_;
  std::vector<std::string> keywords_;
  int renderQueue_ = 2000;
  bool blend_ = false;
  ShaderStateValue srcBlend_{1, -1}, dstBlend_{0, -1};
  ShaderStateValue cull_{2, -1}, zTest_{4, -1}, zWrite_{1, -1};
  bool hasStencil_ = false;
  ShaderStateValue stencilRef_{0, -1}, stencilComp_{0, -1}, stencilOp_{0, -1};
  std::string vertex_, fragment_;
  int vertexLine_ = 1, fragmentLine_ = 1;
  bool broken_ = false;
  std::string basePassName_;
  int batchProperty_ = -1;
  mutable Ref<Shader> basePass_;
  std::vector<std::pair<uint32_t, std::unique_ptr<Variant>>> variants_;
};

}  // namespace engine
