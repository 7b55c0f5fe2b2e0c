/*
 * Gives array reads on a property block and registers the block for reflection. A block's array
 * read consults its own sheet alone, with no shader to fall back on, so an empty result means that
 * no array is stored under that id. Registered calls forward to the block, by name or by id, and
 * it can be refilled after Clear.
 */
#include "engine/render/MaterialPropertyBlock.h"

#include <memory>

#include "engine/core/Reflect.h"
#include "engine/render/Texture2D.h"

namespace engine {

// Returns a copy, so the caller can change or keep it without affecting the block, and must set it
// again for a change to count. Material's method of the same name differs in trying the shader's
// default before giving up.
std::vector<Vector4> MaterialPropertyBlock::GetVectorArray(int id) const {
  // The pointer refers to the sheet's own storage and is null when there is no array for the id.
  // It is used only within this call, before anything can alter the sheet.
  const std::vector<Vector4>* a = values_.GetArray(id);
  return a ? *a : std::vector<Vector4>{};
}

using namespace reflect;
using Block = MaterialPropertyBlock;

// Unlike Material and Mesh, the block is registered without a base class and with a plain default
// constructor. Setters come in pairs, by name and by id, while several getters, among them GetInt,
// GetColor, GetTexture and GetVectorArray, are registered by name only. The lambdas select the
// overload. GetVectorArray resolves its name with PropertyToID here because the method above takes
// an id; the other calls by name hand the string to the block.
REELWICK_REFLECT(MaterialPropertyBlock) {
  Class<Block>("Engine.MaterialPropertyBlock", "Per-renderer shader values that override the shared material's")
      .constructor<>("An empty block")
      .method(
          "SetFloat", [](Block& b, const std::string& n, float v) { b.SetFloat(n, v); }, "Sets a float value")
      .names({"name", "value"})
      .method(
          "SetFloat", [](Block& b, int id, float v) { b.SetFloat(id, v); }, "Sets a float value by id")
      .names({"id", "value"})
      .method(
          "SetInt", [](Block& b, const std::string& n, int v) { b.SetInt(n, v); }, "Sets an integer value")
      .names({"name", "value"})
      .method(
          "SetInt", [](Block& b, int id, int v) { b.SetInt(id, v); }, "Sets an integer value by id")
      .names({"id", "value"})
      .method(
          "SetVector", [](Block& b, const std::string& n, const Vector4& v) { b.SetVector(n, v); },
          "Sets a vector value")
      .names({"name", "value"})
      .method(
          "SetVector", [](Block& b, int id, const Vector4& v) { b.SetVector(id, v); }, "Sets a vector value by id")
      .names({"id", "value"})
      .method(
          "SetColor", [](Block& b, const std::string& n, const Color& v) { b.SetColor(n, v); }, "Sets a colour value")
      .names({"name", "color"})
      .method(
          "SetColor", [](Block& b, int id, const Color& v) { b.SetColor(id, v); }, "Sets a colour value by id")
      .names({"id", "color"})
      .method(
          "SetTexture", [](Block& b, const std::string& n, Texture* t) { b.SetTexture(n, t); }, "Sets a texture")
      .names({"name", "texture"})
      .method(
          "SetTexture", [](Block& b, int id, Texture* t) { b.SetTexture(id, t); }, "Sets a texture by id")
      .names({"id", "texture"})
      .method(
          "SetVectorArray",
          [](Block& b, const std::string& n, const std::vector<Vector4>& v) { b.SetVectorArray(n, v); },
          "Sets a vector array; the first set fixes its length")
      .names({"name", "values"})
      .method(
          "SetVectorArray", [](Block& b, int id, const std::vector<Vector4>& v) { b.SetVectorArray(id, v); },
          "Sets a vector array by id; the first set fixes its length")
      .names({"id", "values"})
      .method(
          "GetFloat", [](Block& b, const std::string& n) { return b.GetFloat(n); }, "A float value")
      .names({"name"})
      .method(
          "GetFloat", [](Block& b, int id) { return b.GetFloat(id); }, "A float value by id")
      .names({"id"})
      .method(
          "GetInt", [](Block& b, const std::string& n) { return b.GetInt(n); }, "An integer value")
      .names({"name"})
      .method(
          "GetVector", [](Block& b, const std::string& n) { return b.GetVector(n); }, "A vector value")
      .names({"name"})
      .method(
          "GetVector", [](Block& b, int id) { return b.GetVector(id); }, "A vector value by id")
      .names({"id"})
      .method(
          "GetColor", [](Block& b, const std::string& n) { return b.GetColor(n); }, "A colour value")
      .names({"name"})
      .method(
          "GetTexture", [](Block& b, const std::string& n) { return b.GetTexture(n); }, "A texture")
      .names({"name"})
      .method(
          "GetVectorArray", [](Block& b, const std::string& n) { return b.GetVectorArray(PropertyToID(n)); },
          "A vector array")
      .names({"name"})
      .method(
          "HasProperty", [](Block& b, const std::string& n) { return b.HasProperty(n); },
          "True when the block holds the value")
      .names({"name"})
      .readonly("isEmpty", &Block::isEmpty, "True when the block holds no values")
      .method("Clear", &Block::Clear, "Removes every value");
}

}  // namespace engine
