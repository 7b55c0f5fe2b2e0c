/*
 * Implements the scene node: it owns a list of components, answers searches over itself, its
 * ancestors and its descendants, and carries active-state changes down the tree. Creation goes
 * through a Scene, which owns the node, while World is told when a behaviour is activated,
 * deactivated or removed. Hooks run in the middle of these operations and may change the tree, so
 * the walks work on copies, recheck state after each hook, and hand removed components to
 * DispatchScope instead of deleting them on the spot. The last part registers the node, component
 * and behaviour classes for reflection.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <array>

#include "engine/core/Lifetime.h"
#include "engine/core/Reflect.h"
#include "engine/core/World.h"

namespace engine {

// The transform goes in as components_[0], and both the destructor and ReplaceTransformWith rely
// on that slot. The node isn't in the tree yet: Scene::CreateObject still has to store its index,
// attach the transform and set the inherited active flag.
SceneObject::SceneObject(std::string name, Scene* scene) : Object(std::move(name)), scene_(scene) {
  auto t = std::make_unique<Transform>();
  t->sceneObject_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

// Popping from the back frees components in reverse order of adding: with a transform, A and B,
// the order is B, A, transform.
SceneObject::~SceneObject() {
  // Components go before the object; the transform last, since others may read it.
  while (components_.size() > 1) components_.pop_back();
  components_.clear();
}

SceneObject* SceneObject::Create(std::string name) {
  World* w = World::current();
  if (!w) throw InvalidOperationException("no World runs: cannot create scene object '" + name + "'");
  return w->activeScene().CreateObject(std::move(name));
}

// With a parent, the new object goes into the parent's scene, so no current World is needed; a
// null parent falls back to the active scene and its World check.
SceneObject* SceneObject::Create(std::string name, Transform* parent) {
  if (parent) return parent->sceneObject()->scene()->CreateObject(std::move(name), parent);
  return Create(std::move(name));
}

Component* SceneObject::AttachComponent(std::unique_ptr<Component> component) {
  if (destroyRequested())
    throw InvalidOperationException("cannot add a component to destroyed object '" + name() + "'");
  // Awake and OnEnable run here and may destroy the component or its object:
  // the caller then gets null, never a pointer about to be freed.
  DispatchScope scope;
  Component* c = component.get();
  c->sceneObject_ = this;
  components_.push_back(std::move(component));
  // The owner pointer and the list entry are set before this call, so the component can already
  // reach its object and siblings here. For a behaviour, activation comes after it, and only when
  // the object is active in the hierarchy.
  c->OnAttached();
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    ++behaviourCount_;
    ++behavioursAttached_;
    if (activeInHierarchy_)
      if (World* w = scene_->world()) w->onActivated(b);
  }
  // Reading c is still possible after a hook destroyed it, because removeComponent retires the
  // component while the scope above is open.
  return c->destroying() ? nullptr : c;
}

// Both ways to fail throw before anything is attached: a class that isn't a creatable component,
// and a factory whose product doesn't cast to Component.
Component* SceneObject::AddComponent(const reflect::ClassInfo& cls) {
  if (!cls.isComponent || !cls.create)
    throw ArgumentException("'" + cls.fullName + "' is not a component class that can be added");
  std::unique_ptr<Object> made(cls.create());
  auto* comp = dynamic_cast<Component*>(made.get());
  if (!comp) throw ArgumentException("'" + cls.fullName + "' is not a component class");
  // Ownership passes from the Object pointer to a Component pointer only once the cast has
  // succeeded; until then made frees the object if the throw above happens.
  made.release();
  return AttachComponent(std::unique_ptr<Component>(comp));
}

// Swaps the transform while keeping local position, rotation, scale, children and place among the
// siblings. The order matters, since the old transform is freed partway through.
Transform* SceneObject::ReplaceTransformWith(std::unique_ptr<Transform> t) {
  Transform* old = transform_;
  ++stateChanges_;
  t->sceneObject_ = this;
  t->localPosition_ = old->localPosition_;
  t->localRotation_ = old->localRotation_;
  t->localScale_ = old->localScale_;
  Transform* parent = old->parent_;
  // Read before detaching, because the place is lost then. A transform at index 2 is detached,
  // which closes the gap, and attachTo below puts the new one back at 2.
  int index = old->GetSiblingIndex();
  std::vector<Transform*> children = old->children_;
  old->detachFromParent();
  for (Transform* c : children) c->parent_ = t.get();
  t->children_ = std::move(children);
  old->children_.clear();
  transform_ = t.get();
  Transform* raw = t.get();
  // This assignment frees the old transform, so its children must already point to the new one and
  // nothing may read old from here on. Using slot 0 keeps the transform first in the list.
  components_[0] = std::move(t);
  raw->attachTo(parent, index);
  raw->OnAttached();
  return raw;
}

// The shared filter of the searches by registered class: a component whose destruction was
// requested no longer counts, nor does one without a registered class.
static bool matches(const Component* c, const reflect::ClassInfo& cls) {
  if (c->destroyRequested()) return false;
  const reflect::ClassInfo* k = c->reflectedClass();
  return k && k->derivesFrom(&cls);
}

Component* SceneObject::GetComponent(const reflect::ClassInfo& cls) const {
  for (auto& c : components_)
    if (matches(c.get(), cls)) return c.get();
  return nullptr;
}

std::vector<Component*> SceneObject::GetComponents(const reflect::ClassInfo& cls) const {
  std::vector<Component*> out;
  for (auto& c : components_)
    if (matches(c.get(), cls)) out.push_back(c.get());
  return out;
}

Component* SceneObject::GetComponentInChildren(const reflect::ClassInfo& cls, bool includeInactive) const {
  // An inactive object ends the search of its whole branch, since nothing below it can be active
  // in the hierarchy.
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (Component* c = GetComponent(cls)) return c;
  for (Transform* child : transform_->children())
    if (Component* c = child->sceneObject()->GetComponentInChildren(cls, includeInactive)) return c;
  return nullptr;
}

Component* SceneObject::GetComponentInParent(const reflect::ClassInfo& cls, bool includeInactive) const {
  for (const Transform* t = transform_; t; t = t->parent()) {
    // Skips only this level and keeps climbing, as an inactive object can still have active
    // ancestors.
    if (!includeInactive && !t->sceneObject()->activeInHierarchy()) continue;
    if (Component* c = t->sceneObject()->GetComponent(cls)) return c;
  }
  return nullptr;
}

std::vector<Component*> SceneObject::GetComponentsInChildren(const reflect::ClassInfo& cls,
                                                             bool includeInactive) const {
  std::vector<Component*> out;
  std::vector<const SceneObject*> stack{this};
  // Depth first, parents before children, children in sibling order.
  while (!stack.empty()) {
    const SceneObject* so = stack.back();
    stack.pop_back();
    if (!includeInactive && !so->activeInHierarchy_) continue;
    for (auto& c : so->components_)
      if (matches(c.get(), cls)) out.push_back(c.get());
    const auto& ch = so->transform_->children();
    // Pushed in reverse so the first child is popped first: for children A and B, the stack gets B
    // then A, and all of A's branch is visited before B.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back((*it)->sceneObject());
  }
  return out;
}

std::string SceneObject::path() const {
  std::string p = name();
  // Built from the leaf upwards by prepending: "Reel1", then "Reels/Reel1", then
  // "Machine/Reels/Reel1".
  for (Transform* t = transform_->parent(); t; t = t->parent()) p = t->sceneObject()->name() + "/" + p;
  return p;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Transform* parent = transform_->parent();
  // An object under an inactive parent stays inactive in the hierarchy whatever its own flag says,
  // so turning it on there raises no hooks until the parent becomes active.
  refreshActive(parent ? parent->sceneObject()->activeInHierarchy() : true);
}

namespace {
// The behaviours or children a walk calls into, copied first: the hooks may
// add, remove or destroy any of them. Inline room for the usual few.
template <class T>
class Snapshot {
 public:
  void push(T* item) {
    if (size_ < inline_.size())
      inline_[size_] = item;
    else
      spill_.push_back(item);
    ++size_;
  }
  size_t size() const { return size_; }
  // The first 16 items are inline and the rest continue in spill_, so index 17 reads spill_[1].
  // The pointers don't own anything.
  T* operator[](size_t i) const { return i < inline_.size() ? inline_[i] : spill_[i - inline_.size()]; }

 private:
  std::array<T*, 16> inline_{};
  std::vector<T*> spill_;
  size_t size_ = 0;
};
}  // namespace

void SceneObject::refreshActive(bool parentActive) {
  DispatchScope scope;
  bool now = parentActive && activeSelf_ && !destroyRequested();
  bool changed = now != activeInHierarchy_;
  // Stored before the hooks run, so they see the new state and a nested call can be noticed by
  // comparing this field with now.
  activeInHierarchy_ = now;
  if (changed) ++stateChanges_;
  World* w = scene_ ? scene_->world() : nullptr;
  if (changed && w) {
    Snapshot<Behaviour> behaviours;
    for (auto& c : components_)
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) behaviours.push(b);
    for (size_t i = 0; i < behaviours.size(); ++i) {
      // A behaviour destroyed by an earlier hook is skipped while its object lives on; when the
      // object itself is being destroyed, its behaviours still get their deactivation.
      Behaviour* b = behaviours[i];
      // An earlier hook may have destroyed it, or flipped this object back.
      if (b->destroying() && !destroying()) continue;
      // If a hook of an activation calls SetActive(false), the nested call has already deactivated
      // the behaviours, so activating the remaining ones would leave them out of step with the
      // object.
      if (activeInHierarchy_ != now) break;
      if (now)
        w->onActivated(b);
      else
        w->onDeactivated(b);
    }
  }
  if (activeInHierarchy_ != now) return;  // a hook changed the state again, and that call walked the children
  // Children follow even when this object did not change, since a child may have.
  Snapshot<Transform> children;
  for (Transform* c : transform_->children()) children.push(c);
  for (size_t i = 0; i < children.size(); ++i) {
    Transform* c = children[i];
    if (c->parent_ != transform_) continue;  // moved or destroyed by a hook
    c->sceneObject()->refreshActive(activeInHierarchy_);
  }
}

void SceneObject::removeComponent(Component* c) {
  DispatchScope scope;
  auto* b = dynamic_cast<Behaviour*>(c);
  if (b && scene_ && scene_->world()) scene_->world()->onRemoved(b);
  c->clearHandle();
  // An object being destroyed frees its components with itself; its list holds still meanwhile.
  if (destroying()) return;
  auto it = std::find_if(components_.begin(), components_.end(), [&](auto& p) { return p.get() == c; });
  if (it == components_.end()) return;
  // Moved out before the erase, so erasing drops an empty slot and the component lives on until it
  // is retired.
  std::unique_ptr<Component> owned = std::move(*it);
  components_.erase(it);
  if (b) --behaviourCount_;
  DispatchScope::Retire(std::move(owned));
}

// Scene::destroyObject expects the object to be marked as being destroyed already, as Scene::Clear
// does with beginDestroy.
void SceneObject::DestroyNow() {
  if (scene_) scene_->destroyObject(this);
}

void Component::DestroyNow() {
  if (sceneObject_) sceneObject_->removeComponent(this);
}

Transform* Component::transform() const { return sceneObject_ ? sceneObject_->transform() : nullptr; }

// The result is a reference, so a component without an owner needs a string that outlives the
// call.
const std::string& Component::name() const {
  static const std::string empty;
  return sceneObject_ ? sceneObject_->name() : empty;
}

void Component::setName(std::string name) {
  if (sceneObject_) sceneObject_->setName(std::move(name));
}

bool Component::CompareTag(std::string_view tag) const { return sceneObject_ && sceneObject_->tag() == tag; }

void Behaviour::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  SceneObject* so = sceneObject();
  // On an inactive object only the flag changes; World hears of the behaviour when refreshActive
  // next activates the object.
  if (!so || !so->activeInHierarchy() || !so->scene() || !so->scene()->world()) return;
  World* w = so->scene()->world();
  if (enabled)
    w->onActivated(this);
  else
    w->onDeactivated(this);
}

void Behaviour::StopAllCoroutines() {
  if (World* w = World::current()) w->StopRoutines(this);
}

}  // namespace engine

namespace engine {
using namespace reflect;

// Turns a null class from a script into an ArgumentException before it is dereferenced.
static const ClassInfo& required(const ClassInfo* cls) {
  if (!cls) throw ArgumentException("a component class expected, got nil");
  return *cls;
}

REELWICK_REFLECT(SceneObject) {
  // Constructors go through Create, so a scene owns objects made by scripts too. Lambdas pick one
  // overload where a method has several, and Value(false) supplies the default for
  // includeInactive.
  Class<SceneObject>("Engine.SceneObject", "A node of the scene with a transform and components")
      .base<Object>()
      .constructor([] { return SceneObject::Create(); }, "An active object at the root of the active scene")
      .constructor([](const std::string& name) { return SceneObject::Create(name); },
                   "A named active object at the root of the active scene")
      .names({"name"})
      .readonly("transform", &SceneObject::transform, "The object's transform")
      .readonly("activeSelf", &SceneObject::activeSelf, "The object's own active flag")
      .readonly("activeInHierarchy", &SceneObject::activeInHierarchy, "Active and all ancestors active")
      .method("SetActive", &SceneObject::SetActive, "Activates or deactivates the object")
      .names({"active"})
      .property(
          "tag", &SceneObject::tag, [](SceneObject& s, const std::string& t) { s.setTag(t); }, "Tag")
      .property("layer", &SceneObject::layer, &SceneObject::setLayer, "Layer")
      .method(
          "CompareTag", [](SceneObject& s, const std::string& t) { return s.tag() == t; }, "True for this tag")
      .names({"tag"})
      .method(
          "AddComponent", [](SceneObject& s, const ClassInfo* c) { return s.AddComponent(required(c)); },
          "Adds a component of the class")
      .names({"type"})
      .method(
          "GetComponent", [](SceneObject& s, const ClassInfo* c) { return s.GetComponent(required(c)); },
          "The first component of the class or a subclass")
      .names({"type"})
      .method(
          "GetComponents", [](SceneObject& s, const ClassInfo* c) { return s.GetComponents(required(c)); },
          "All components of the class")
      .names({"type"})
      .method("GetComponentInChildren",
              [](SceneObject& s, const ClassInfo* c, bool inactive) {
                return s.GetComponentInChildren(required(c), inactive);
              },
              "The first component of the class on this object or a descendant", {Value(false)})
      .names({"type", "includeInactive"})
      .method("GetComponentInParent",
              [](SceneObject& s, const ClassInfo* c, bool inactive) {
                return s.GetComponentInParent(required(c), inactive);
              },
              "The first component of the class on this object or an ancestor", {Value(false)})
      .names({"type", "includeInactive"})
      .method("GetComponentsInChildren",
              [](SceneObject& s, const ClassInfo* c, bool inactive) {
                return s.GetComponentsInChildren(required(c), inactive);
              },
              "All components of the class on this object and its descendants", {Value(false)})
      .names({"type", "includeInactive"});

  Class<Component>("Engine.Component", "Something attached to a scene object")
      .base<Object>()
      .readonly("gameObject", &Component::sceneObject, "The owning scene object")
      .readonly("sceneObject", &Component::sceneObject, "The owning scene object")
      .readonly("transform", &Component::transform, "The owning object's transform")
      .method(
          "CompareTag", [](Component& c, const std::string& t) { return c.CompareTag(t); },
          "True when the owning object has this tag")
      .names({"tag"})
      .method(
          "GetComponent",
          [](Component& c, const ClassInfo* cls) { return c.sceneObject()->GetComponent(required(cls)); },
          "A component of the class on the same object")
      .names({"type"});

  // Writing enabled goes through setEnabled, so a script's change notifies World just as a C++
  // call does.
  Class<Behaviour>("Engine.Behaviour", "A component with an enabled flag and frame hooks")
      .base<Component>()
      .property("enabled", &Behaviour::enabled, &Behaviour::setEnabled, "Whether the hooks run")
      .readonly("isActiveAndEnabled", &Behaviour::isActiveAndEnabled, "Enabled on an active object")
      .method("StopAllCoroutines", &Behaviour::StopAllCoroutines, "Stops the routines started on this component");
}

}  // namespace engine
