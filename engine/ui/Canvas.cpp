/*
 * Lays out UI canvases each frame: sizes and places a root canvas for its screen mode, numbers the
 * graphics under it for drawing, and rebuilds those that need it. UpdateLayout runs the steps in
 * order: scale factor, rectangle, Collect, rebuilds, then the check for a missing event system.
 * The scale factor must come first because the rectangle is the screen size divided by it. Nested
 * canvases are skipped by the walk and lay themselves out, but take overlay state and event camera
 * from their root. Constructor and destructor keep a process-wide list of canvases.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/Screen.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
// A function-local static is built on first use, so a canvas constructed during static
// initialisation still finds it.
std::vector<Canvas*>& Registry() {
  static std::vector<Canvas*> r;
  return r;
}
// Per World: the missing event system is said once.
struct UiWarnings : WorldSystem {
  explicit UiWarnings(World&) {}
  bool noEventSystem = false;
};

// The nearest object from the graphic's up to the canvas's with a pointer handler: it would hear clicks.
SceneObject* PointerListener(SceneObject* object, const SceneObject* canvasObject) {
  for (SceneObject* o = object; o;) {
    for (const auto& c : o->components())
      if (dynamic_cast<IPointerClickHandler*>(c.get()) || dynamic_cast<IPointerDownHandler*>(c.get()) ||
          dynamic_cast<IPointerUpHandler*>(c.get()) || dynamic_cast<IDragHandler*>(c.get()))
        return o;
    // Tested after the components, so a handler on the canvas object itself counts while anything
    // above it does not.
    if (o == canvasObject) break;
    Transform* p = o->transform()->parent();
    o = p ? p->sceneObject() : nullptr;
  }
  return nullptr;
}
}  // namespace

Canvas::Canvas() { Registry().push_back(this); }
Canvas::~Canvas() {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}
// A live reference: creating or destroying a canvas while iterating over it can invalidate the
// iterators.
const std::vector<Canvas*>& Canvas::all() { return Registry(); }

void Canvas::Awake() {
  // Comes first: UpdateLayout places the canvas only if its transform is a RectTransform.
  RectTransform::Ensure(sceneObject());
  SortingGroup* g = sceneObject()->GetComponent<SortingGroup>();
  if (!g) g = sceneObject()->AddComponent<SortingGroup>();
  g->setSortingLayerName(sortingLayerName_);
  g->setSortingOrder(sortingOrder_);
  group_ = g;
}

void Canvas::setSortingLayerName(std::string name) {
  sortingLayerName_ = std::move(name);
  if (SortingGroup* g = group_.get()) g->setSortingLayerName(sortingLayerName_);
}

void Canvas::setSortingOrder(int order) {
  sortingOrder_ = order;
  if (SortingGroup* g = group_.get()) g->setSortingOrder(order);
}

RectTransform* Canvas::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

bool Canvas::isRootCanvas() const {
  Transform* p = transform()->parent();
  return !p || !p->sceneObject()->GetComponentInParent<Canvas>(true);
}

Canvas* Canvas::rootCanvas() {
  Canvas* root = this;
  // Goes on past the nearest canvas, so the last one found is the topmost.
  for (Transform* p = transform()->parent(); p; p = p->parent())
    if (Canvas* c = p->sceneObject()->GetComponent<Canvas>()) root = c;
  return root;
}

// An overlay canvas (and a screen-camera one without its camera) lives in screen pixels: no camera.
Camera* Canvas::eventCamera() const {
  // The root decides, so a nested canvas's own mode and camera have no say here. The cast is
  // needed because rootCanvas is not const; the walk itself changes nothing.
  const Canvas* root = const_cast<Canvas*>(this)->rootCanvas();
  if (root->isScreenOverlay()) return nullptr;
  if (Camera* c = root->worldCamera_.get()) return c;
  return Camera::main();
}

// A screen-camera canvas without a camera of its own stands before the main camera; with
// neither, it is the screen's.
Camera* Canvas::screenCamera() const {
  if (renderMode_ != RenderMode::ScreenSpaceCamera) return nullptr;
  if (Camera* c = worldCamera_.get()) return c;
  return Camera::main();
}

bool Canvas::isScreenOverlay() const {
  return renderMode_ == RenderMode::ScreenSpaceOverlay ||
         (renderMode_ == RenderMode::ScreenSpaceCamera && !screenCamera());
}

// Graphics below the canvas, shown or not, its nested canvases' left out.
size_t Canvas::CountGraphics(Transform* t) const {
  SceneObject* so = t->sceneObject();
  if (so != sceneObject() && so->GetComponent<Canvas>()) return 0;
  size_t n = so->GetComponent<Graphic>() ? 1 : 0;
  for (Transform* child : t->children()) n += CountGraphics(child);
  return n;
}

// Walks depth first, a parent before its children, and shares one counter by reference: a panel,
// its child label and then a sibling button get 0, 1 and 2. An inactive object hides its whole
// subtree; a graphic that is merely disabled is still listed and numbered.
void Canvas::Collect(Transform* t, int& order, bool overlay) {
  SceneObject* so = t->sceneObject();
  if (!so->activeInHierarchy()) return;
  if (so != sceneObject() && so->GetComponent<Canvas>()) return;  // a nested canvas numbers its own
  if (overlay)
    for (const auto& c : so->components())
      if (auto* r = dynamic_cast<Renderer*>(c.get())) r->MarkScreenOverlay(Time::frameCount);
  if (Graphic* g = so->GetComponent<Graphic>()) {
    // Room for the hidden ones too, so graphics shown later (pooled coins) do not grow the list.
    if (graphics_.size() == graphics_.capacity())
      graphics_.reserve(std::max(CountGraphics(transform()), 2 * graphics_.size() + 1));
    graphics_.emplace_back(g);
    if (CanvasRenderer* r = g->canvasRenderer()) r->setSortingOrder(order++);
  }
  for (Transform* child : t->children()) Collect(child, order, overlay);
}

void Canvas::UpdateLayout() {
  // Handled here as well as in the scaler's Update, so that a direct call to UpdateLayout uses the
  // present screen size.
  if (CanvasScaler* s = sceneObject()->GetComponent<CanvasScaler>(); s && s->enabled()) s->Handle();
  RectTransform* rt = rectTransform();
  if (rt && isRootCanvas() && renderMode_ != RenderMode::WorldSpace) {
    // A 1600 x 1200 screen at factor 2 gives an 800 x 600 canvas. setScaleFactor turns anything
    // not above zero into 1, so the divisor cannot be zero.
    float w = static_cast<float>(Screen::width()) / scaleFactor_,
          h = static_cast<float>(Screen::height()) / scaleFactor_;
    // With both anchors at one point the size is sizeDelta alone, and the centred pivot lets the
    // position set below be the view's centre. Values are written only where they differ.
    if (rt->anchorMin() != Vector2(0, 0)) rt->setAnchorMin(Vector2(0, 0));
    if (rt->anchorMax() != Vector2(0, 0)) rt->setAnchorMax(Vector2(0, 0));
    if (rt->pivot() != Vector2(0.5f, 0.5f)) rt->setPivot(Vector2(0.5f, 0.5f));
    if (rt->sizeDelta() != Vector2(w, h)) rt->setSizeDelta(Vector2(w, h));
    if (Camera* cam = screenCamera()) {
      Transform* ct = cam->transform();
      const float distance = planeDistance_;
      // World units per canvas unit so that the canvas height fills the view at that distance.
      float viewHeight = cam->orthographic()
                             ? 2 * cam->orthographicSize()
                             : 2 * distance * std::tan(cam->fieldOfView() * 0.5f * 3.14159265358979f / 180.0f);
      // With a field of view of 60 degrees at distance 100 the view is about 115.5 high, so a
      // canvas 600 high gets a scale of about 0.192.
      float s = viewHeight / h;
      Vector3 pos = ct->position() + ct->forward() * distance;
      // Detached before placing, since the local scale set below equals the world scale only
      // without a parent.
      if (rt->parent()) rt->SetParent(nullptr, true);
      if (rt->position() != pos) rt->setPosition(pos);
      if (rt->rotation() != ct->rotation()) rt->setRotation(ct->rotation());
      if (rt->localScale() != Vector3(s, s, s)) rt->setLocalScale(Vector3(s, s, s));
    } else {
      // The screen's own canvas: its world units are screen pixels from the bottom-left,
      // whatever the cameras do; the render system draws it over their pictures.
      Vector3 pos(Screen::width() * 0.5f, Screen::height() * 0.5f, 0);
      if (rt->parent()) rt->SetParent(nullptr, true);
      if (rt->position() != pos) rt->setPosition(pos);
      if (rt->rotation() != Quaternion::identity()) rt->setRotation(Quaternion::identity());
      if (rt->localScale() != Vector3(scaleFactor_, scaleFactor_, scaleFactor_))
        rt->setLocalScale(Vector3(scaleFactor_, scaleFactor_, scaleFactor_));
    }
  }
  // Clearing keeps the capacity, so the counting walk in Collect recurs only when the list is
  // full.
  graphics_.clear();
  int order = 0;
  Collect(transform(), order, rootCanvas()->isScreenOverlay());
  // A separate pass after the walk: disabled graphics are passed over, and each reference is read
  // again in case a rebuild destroyed its graphic.
  for (const Ref<Graphic>& ref : graphics_)
    if (Graphic* g = ref.get(); g && g->isActiveAndEnabled()) g->RebuildIfNeeded();
  if (graphics_.size() != checkedGraphics_) WarnIfDeaf();
}

// Buttons that never hear a click are a common first surprise: without an event
// system nothing raycasts the canvas. Checked when the canvas's graphics change.
void Canvas::WarnIfDeaf() {
  // Recorded before any return, so an unchanged count does not bring the check back each frame.
  // The field starts at the largest size_t, which makes the first layout check.
  checkedGraphics_ = graphics_.size();
  World* world = sceneObject()->scene() ? sceneObject()->scene()->world() : nullptr;
  if (!world || EventSystem::current()) return;
  UiWarnings& warnings = world->GetOrAddSystem<UiWarnings>();
  if (warnings.noEventSystem) return;
  for (const Ref<Graphic>& ref : graphics_) {
    Graphic* g = ref.get();
    if (!g || !g->raycastTarget || !g->isActiveAndEnabled()) continue;
    if (SceneObject* listener = PointerListener(g->sceneObject(), sceneObject())) {
      // Held by the world, so one warning silences its other canvases too.
      warnings.noEventSystem = true;
      Log::Warning("no click will arrive: canvas '" + sceneObject()->name() + "' has '" + listener->name() +
                   "', which listens to the pointer, but the scene has no event system (add a SceneObject with an "
                   "Engine.EventSystem)");
      return;
    }
  }
}

void Canvas::LateUpdate() { UpdateLayout(); }

float CanvasScaler::ComputeScaleFactor(float screenWidth, float screenHeight) const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize:
    case ScaleMode::ConstantPhysicalSize:
      return scaleFactor;
    case ScaleMode::ScaleWithScreenSize:
      break;
  }
  // Guards the divisions below against a zero or negative reference size.
  float rw = referenceResolution.x > 0 ? referenceResolution.x : 1;
  float rh = referenceResolution.y > 0 ? referenceResolution.y : 1;
  switch (screenMatchMode) {
    // A 1600 x 900 screen with reference 800 x 600 gives ratios 2 and 1.5. Expand takes 1.5, a
    // canvas of about 1067 x 600 that contains the reference; Shrink takes 2, a canvas of 800 x
    // 450 that fits inside it.
    case ScreenMatchMode::Expand:
      return std::min(screenWidth / rw, screenHeight / rh);
    case ScreenMatchMode::Shrink:
      return std::max(screenWidth / rw, screenHeight / rh);
    case ScreenMatchMode::MatchWidthOrHeight:
    default: {
      float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
      // Blending logarithms makes doubling and halving cancel: ratios 2 and 0.5 at m = 0.5 give 1,
      // where a plain mean would give 1.25.
      float logW = std::log2(screenWidth / rw), logH = std::log2(screenHeight / rh);
      return std::pow(2.0f, logW + (logH - logW) * m);
    }
  }
}

void CanvasScaler::Handle() {
  Canvas* c = sceneObject()->GetComponent<Canvas>();
  // A nested canvas keeps its own factor, as only a root is sized from the screen.
  if (!c || !c->isRootCanvas()) return;
  c->setScaleFactor(ComputeScaleFactor(static_cast<float>(Screen::width()), static_cast<float>(Screen::height())));
  c->setReferencePixelsPerUnit(referencePixelsPerUnit);
}

using namespace reflect;

REELWICK_REFLECT(EngineCanvas) {
  Enum<RenderMode>("Engine.RenderMode")
      .value("ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay)
      .value("ScreenSpaceCamera", RenderMode::ScreenSpaceCamera)
      .value("WorldSpace", RenderMode::WorldSpace);
  Enum<ScaleMode>("Engine.CanvasScaler.ScaleMode")
      .value("ConstantPixelSize", ScaleMode::ConstantPixelSize)
      .value("ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize)
      .value("ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize);
  Enum<ScreenMatchMode>("Engine.CanvasScaler.ScreenMatchMode")
      .value("MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight)
      .value("Expand", ScreenMatchMode::Expand)
      .value("Shrink", ScreenMatchMode::Shrink);
  // Properties go through the setters, so a sorting change made by name reaches the group; those
  // with a null setter are read-only.
  Class<Canvas>("Engine.Canvas", "The root of a UI tree")
      .base<Behaviour>()
      .property("renderMode", &Canvas::renderMode, &Canvas::setRenderMode, "Screen overlay, screen camera or world")
      .property("worldCamera", &Canvas::worldCamera, &Canvas::setWorldCamera, "The camera it is drawn and seen through")
      .property("planeDistance", &Canvas::planeDistance, &Canvas::setPlaneDistance,
                "Distance in front of the camera in screen-camera mode")
      .property("scaleFactor", &Canvas::scaleFactor, &Canvas::setScaleFactor, "Screen pixels per canvas unit")
      .property("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit, &Canvas::setReferencePixelsPerUnit,
                "Sprite pixels per canvas unit at scale 1")
      .property("sortingLayerName", &Canvas::sortingLayerName, &Canvas::setSortingLayerName, "Sorting layer")
      .property("sortingOrder", &Canvas::sortingOrder, &Canvas::setSortingOrder, "Order within the sorting layer")
      .property("isRootCanvas", &Canvas::isRootCanvas, nullptr, "Whether no canvas is above it")
      .property("rootCanvas", &Canvas::rootCanvas, nullptr, "The top canvas of its tree")
      .method("UpdateLayout", &Canvas::UpdateLayout, "Sizes the canvas and rebuilds its dirty graphics now");
  // Plain fields suffice here, because Handle reads them afresh at each update.
  Class<CanvasScaler>("Engine.CanvasScaler", "Sets its canvas's scale factor from the screen size")
      .base<Behaviour>()
      .field("uiScaleMode", &CanvasScaler::uiScaleMode, "How the scale factor is chosen")
      .field("scaleFactor", &CanvasScaler::scaleFactor, "The factor in constant pixel size mode")
      .field("referenceResolution", &CanvasScaler::referenceResolution, "The design resolution")
      .field("screenMatchMode", &CanvasScaler::screenMatchMode, "How width and height are matched")
      .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight, "0 matches width, 1 height")
      .field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit, "Sprite pixels per canvas unit")
      .method("Handle", &CanvasScaler::Handle, "Applies the scale factor now");
}

}  // namespace engine
