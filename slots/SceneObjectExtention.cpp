/*
 * Implements helpers on scene objects, then exposes them to scripts through reflection. The
 * visibility tests all rest on one corner count written against two small interfaces; the overload
 * for engine objects checks its pointers, wraps them in adapters and calls that count. Each count
 * leaves its corners in the shared objectCorners array, where they last until the next one. The
 * reflection block registers every operation twice, as a static function and as a method of the
 * type it works on.
 */
#include "slots/SceneObjectExtention.h"

#include <vector>

#include "engine/anim/Tween.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Reflect.h"
#include "engine/net/WebRequest.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/render/SpriteRenderer.h"
// The text headers use the font asset, materials and meshes without including them.
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/text/SdfFontAsset.h"
#include "engine/text/SdfText.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

using engine::Transform;

namespace {

// Returns the object so that the check can wrap an expression, though the callers here use it for
// its throw alone. `what` starts the message, as in "SetAlpha: the object is null", and must not
// be null itself because a std::string is built from it.
template <class T>
T* Required(T* object, const char* what) {
  if (!object) throw engine::NullReferenceException(std::string(what) + ": the object is null");
  return object;
}

// Works on a copy, so nothing drawn changes until a caller hands the result to a setter. Alpha is
// taken as given, with no clamping to 0..1.
engine::Color WithAlpha(engine::Color c, float alpha) {
  c.a = alpha;
  return c;
}

}  // namespace

// The search goes subtree by subtree, not level by level: each call tries a match directly under
// its own parent, then recurses into the children in order and stops at the first hit. With
// children A and B, where A/C/x and B/x both exist, looking for x returns A/C/x, because A's whole
// subtree is finished before B is tried. A miss gives null, while a null parent throws.
Transform* SceneObjectExtention::FindDeepChild(Transform* aParent, std::string_view aName) {
  if (!aParent) throw engine::NullReferenceException("FindDeepChild: the parent is null");
  if (Transform* direct = aParent->Find(aName)) return direct;
  for (Transform* child : aParent->children())
    if (Transform* found = FindDeepChild(child, aName)) return found;
  return nullptr;
}

void SceneObjectExtention::DestroyAllChildren(Transform* aParent) {
  if (!aParent) throw engine::NullReferenceException("DestroyAllChildren: the parent is null");
  // A copy: without a running World, Destroy takes effect at once and edits the list.
  std::vector<Transform*> children = aParent->children();
  for (Transform* child : children) engine::Object::Destroy(child->sceneObject());
}

int32_t SceneObjectExtention::CountCornersVisible(const RectCornerSource& rectTransform,
                                                  const ScreenPointProjector& camera) {
  const float width = camera.screenWidth();
  const float height = camera.screenHeight();
  // The array is shared by all calls, so a projector that ran another visibility test inside the
  // loop below would overwrite the corners still being read.
  rectTransform.GetWorldCorners(objectCorners);
  int32_t visible = 0;
  for (const engine::Vector3& corner : objectCorners) {
    engine::Vector3 p = camera.WorldToScreenPoint(corner);
    // Half-open on both axes: at a width of 1920, x = 0 and x = 1919.5 count but x = 1920 does
    // not. An upright rect from x = -100 to 300, with its height on screen, therefore gives 2,
    // which IsVisible accepts and IsFullyVisible rejects.
    if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) ++visible;
  }
  return visible;
}

// The colour is read, altered in a copy and set back whole through setColor; the other three
// overloads follow the same steps for their own types.
void SceneObjectExtention::SetAlpha(engine::SpriteRenderer* renderer, float alpha) {
  Required(renderer, "SetAlpha");
  renderer->setColor(WithAlpha(renderer->color(), alpha));
}

void SceneObjectExtention::SetAlpha(engine::Image* image, float alpha) {
  Required(image, "SetAlpha");
  image->setColor(WithAlpha(image->color(), alpha));
}

void SceneObjectExtention::SetAlpha(engine::SdfTextUI* text, float alpha) {
  Required(text, "SetAlpha");
  text->setColor(WithAlpha(text->color(), alpha));
}

void SceneObjectExtention::SetAlpha(engine::SdfText* text, float alpha) {
  Required(text, "SetAlpha");
  text->setColor(WithAlpha(text->color(), alpha));
}

namespace {

// Adapts a UI rect to the corner count. It holds a reference, so it must not outlive the rect it
// was built from.
class RectTransformCorners : public RectCornerSource {
 public:
  explicit RectTransformCorners(const engine::RectTransform& rect) : rect_(rect) {}
  void GetWorldCorners(std::array<engine::Vector3, 4>& corners) const override {
    rect_.GetWorldCorners(corners.data());
  }

 private:
  const engine::RectTransform& rect_;
};

class CameraProjector : public ScreenPointProjector {
 public:
  explicit CameraProjector(const engine::Camera& camera) : camera_(camera) {}
  engine::Vector3 WorldToScreenPoint(const engine::Vector3& world) const override {
    return camera_.WorldToScreenPoint(world);
  }
  // The size comes from the global Screen, not from the camera, so the choice of camera affects
  // the projection alone. The cast lets it be compared with projected coordinates.
  float screenWidth() const override { return static_cast<float>(engine::Screen::width()); }
  float screenHeight() const override { return static_cast<float>(engine::Screen::height()); }

 private:
  const engine::Camera& camera_;
};

}  // namespace

int32_t SceneObjectExtention::CountCornersVisible(engine::RectTransform* rectTransform, engine::Camera* camera) {
  Required(rectTransform, "CountCornersVisible");
  Required(camera, "CountCornersVisible");
  // Passing adapter objects instead of pointers selects the interface overload, so this is not a
  // recursive call. Both temporaries live until the full expression ends, which covers the whole
  // count. The null checks have to come first because the pointers are dereferenced here.
  return CountCornersVisible(RectTransformCorners(*rectTransform), CameraProjector(*camera));
}

void SceneObjectExtention::VolumeTo(engine::AudioSource* audioSource, float to, float time) {
  Required(audioSource, "VolumeTo");
  // A handle, not the pointer: the source may be removed while its object lives on.
  engine::Ref<engine::AudioSource> source(audioSource);
  // The fade starts from the volume at the moment of the call: at 0.8, to = 0 and time = 2 run
  // from 0.8 down to 0 in two seconds. Each update looks the source up again and skips the write
  // once it is gone.
  engine::Tween::Value(audioSource->sceneObject(), audioSource->volume(), to, time).SetOnUpdate([source](float volume) {
    if (engine::AudioSource* s = source.get()) s->setVolume(volume);
  });
}

std::shared_ptr<engine::WebRequest> SceneObjectExtention::Send(const std::shared_ptr<engine::WebRequest>& request) {
  Required(request.get(), "Send");
  return request->SendWebRequest();
}

using engine::reflect::Class;
using engine::reflect::StaticClass;

// Lambdas are used because a bare &SetAlpha would be ambiguous between the C++ overloads; the four
// SetAlpha entries share one name and differ in their first parameter. The static entries take
// pointers, so a null object reaches the checks in the helpers and throws there.
REELWICK_REFLECT(SceneObjectExtention) {
  Class<SceneObjectExtention>("SceneObjectExtention", "Helper operations on scene objects",
                              engine::reflect::ClassKind::Static)
      .staticMethod(
          "FindDeepChild",
          [](Transform* parent, const std::string& name) { return SceneObjectExtention::FindDeepChild(parent, name); },
          "A descendant by name: direct children first, then each subtree in order")
      .names({"parent", "name"})
      .staticMethod(
          "DestroyAllChildren", [](Transform* parent) { SceneObjectExtention::DestroyAllChildren(parent); },
          "Destroys every direct child at the end of the frame")
      .names({"parent"})
      .staticMethod(
          "SetAlpha", [](engine::SpriteRenderer* r, float alpha) { SceneObjectExtention::SetAlpha(r, alpha); },
          "Sets a sprite renderer's alpha, keeping its colour")
      .names({"renderer", "alpha"})
      .staticMethod(
          "SetAlpha", [](engine::Image* image, float alpha) { SceneObjectExtention::SetAlpha(image, alpha); },
          "Sets a UI image's alpha, keeping its colour")
      .names({"image", "alpha"})
      .staticMethod(
          "SetAlpha", [](engine::SdfTextUI* text, float alpha) { SceneObjectExtention::SetAlpha(text, alpha); },
          "Sets a UI distance-field text's alpha, keeping its colour")
      .names({"text", "alpha"})
      .staticMethod(
          "SetAlpha", [](engine::SdfText* text, float alpha) { SceneObjectExtention::SetAlpha(text, alpha); },
          "Sets a world distance-field text's alpha, keeping its colour")
      .names({"text", "alpha"})
      .staticMethod(
          "CountCornersVisible",
          [](engine::RectTransform* rect, engine::Camera* camera) {
            return SceneObjectExtention::CountCornersVisible(rect, camera);
          },
          "How many of the rect transform's corners the camera shows on screen, 0 to 4")
      .names({"rect", "camera"})
      .staticMethod(
          "IsFullyVisible",
          [](engine::RectTransform* rect, engine::Camera* camera) {
            return SceneObjectExtention::IsFullyVisible(rect, camera);
          },
          "True when all four corners are on screen")
      .names({"rect", "camera"})
      .staticMethod(
          "IsVisible",
          [](engine::RectTransform* rect, engine::Camera* camera) {
            return SceneObjectExtention::IsVisible(rect, camera);
          },
          "True when any corner is on screen")
      .names({"rect", "camera"})
      .staticMethod(
          "VolumeTo",
          [](engine::AudioSource* source, float to, float time) { SceneObjectExtention::VolumeTo(source, to, time); },
          "Fades an audio source's volume to a value over seconds")
      .names({"source", "to", "time"})
      .staticMethod(
          "Send", [](std::shared_ptr<engine::WebRequest> request) { return SceneObjectExtention::Send(request); },
          "Starts a web request and returns it to await")
      .names({"request"})
      .staticField("objectCorners", &SceneObjectExtention::objectCorners,
                   "The four corners the last visibility test wrote (world space)");

  // The same operations as methods of the objects they extend (tr:FindDeepChild("x")).
  Class<Transform>::Extend()
      .method(
          "FindDeepChild",
          [](Transform& parent, const std::string& name) { return SceneObjectExtention::FindDeepChild(&parent, name); },
          "A descendant by name: direct children first, then each subtree in order")
      .names({"name"})
      .method(
          "DestroyAllChildren", [](Transform& parent) { SceneObjectExtention::DestroyAllChildren(&parent); },
          "Destroys every direct child at the end of the frame");
  Class<engine::SpriteRenderer>::Extend()
      .method(
          "SetAlpha", [](engine::SpriteRenderer& r, float alpha) { SceneObjectExtention::SetAlpha(&r, alpha); },
          "Sets the alpha, keeping the colour")
      .names({"alpha"});
  Class<engine::Image>::Extend()
      .method(
          "SetAlpha", [](engine::Image& image, float alpha) { SceneObjectExtention::SetAlpha(&image, alpha); },
          "Sets the alpha, keeping the colour")
      .names({"alpha"});
  Class<engine::SdfTextUI>::Extend()
      .method(
          "SetAlpha", [](engine::SdfTextUI& text, float alpha) { SceneObjectExtention::SetAlpha(&text, alpha); },
          "Sets the alpha, keeping the colour")
      .names({"alpha"});
  Class<engine::SdfText>::Extend()
      .method(
          "SetAlpha", [](engine::SdfText& text, float alpha) { SceneObjectExtention::SetAlpha(&text, alpha); },
          "Sets the alpha, keeping the colour")
      .names({"alpha"});
  Class<engine::RectTransform>::Extend()
      .method(
          "CountCornersVisible",
          [](engine::RectTransform& rect, engine::Camera* camera) {
            // The rect is the receiver and arrives as a reference, but the camera is still a
            // pointer, so a null one is caught by the check in the overload called here.
            return SceneObjectExtention::CountCornersVisible(&rect, camera);
          },
          "How many corners the camera shows on screen, 0 to 4")
      .names({"camera"})
      .method(
          "IsFullyVisible",
          [](engine::RectTransform& rect, engine::Camera* camera) {
            return SceneObjectExtention::IsFullyVisible(&rect, camera);
          },
          "True when all four corners are on screen")
      .names({"camera"})
      .method(
          "IsVisible",
          [](engine::RectTransform& rect, engine::Camera* camera) {
            return SceneObjectExtention::IsVisible(&rect, camera);
          },
          "True when any corner is on screen")
      .names({"camera"});
  // Send wants shared ownership while the receiver is a plain reference, so shared_from_this
  // recovers it. That requires the request to be owned by a shared_ptr already.
  Class<engine::WebRequest>::Extend().method(
      "Send", [](engine::WebRequest& request) { return SceneObjectExtention::Send(request.shared_from_this()); },
      "Starts the request and returns it to await");
  Class<engine::AudioSource>::Extend()
      .method(
          "VolumeTo",
          [](engine::AudioSource& source, float to, float time) { SceneObjectExtention::VolumeTo(&source, to, time); },
          "Fades the volume to a value over seconds")
      .names({"to", "time"});
}
