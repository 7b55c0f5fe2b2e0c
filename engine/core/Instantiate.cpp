/*
 * Clones a scene object with its children and components, using the reflected class data to copy
 * values. BuildTree first creates the objects, then Instantiate adds the components, and
 * CopyMembers fills in their members last. All three steps share one ObjectRemap from originals to
 * copies, through which RemapValue turns references inside the tree towards the copy. The root
 * stays inactive until everything is filled in.
 */
#include "engine/core/Instantiate.h"

#include "engine/core/Lifetime.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace engine {
using namespace reflect;

namespace {

// Members that describe the tree itself; the copy rebuilds those.
bool IsStructural(const ClassInfo* owner) {
  return owner == classOf<Object>() || owner == classOf<Component>() || owner == classOf<Transform>() ||
         owner == classOf<SceneObject>();
}

// Builds a new record and copies the members into it, so the clone does not share state with the
// original. Where that is impossible the value is returned as it is, still pointing to the same
// record.
Value CopyRecord(const RecordValue& r, const ObjectRemap& remap) {
  const ClassInfo* cls = r.cls;
  if (!cls || !r.record) return r;
  const Overload* make = nullptr;
  // With several constructors that need no arguments, the last one is taken.
  for (const Overload& o : cls->constructors)
    if (o.required() == 0) make = &o;
  // Without a default constructor the copy shares the record, as a reference would.
  if (!make) return r;
  Value made = make->invoke(nullptr, {});
  auto* copy = made.tryAs<RecordValue>();
  if (!copy) return r;
  CopyMembers(*cls, r.record.get(), copy->record.get(), Owner{nullptr, r.record}, remap);
  return made;
}

}  // namespace

// References to objects in the map become references to their copies; others, such as one to an
// object outside the tree, stay unchanged. Records and containers are rebuilt recursively, and any
// other value passes through.
Value RemapValue(const Value& value, const ObjectRemap& remap) {
  if (auto* o = value.tryAs<ObjectValue>()) {
    auto it = remap.find(o->object);
    return it == remap.end() ? value : Value(ObjectValue{it->second});
  }
  if (auto* r = value.tryAs<RecordValue>()) return CopyRecord(*r, remap);
  if (auto* c = value.tryAs<ContainerValue>()) {
    if (!c->container) return value;
    const Container& src = *c->container;
    if (src.isMap()) {
      auto map = std::make_shared<ValueMap>();
      for (size_t i = 0; i < src.size(); ++i) {
        Value key = src.keyAt(i);
        // Only the values are remapped; a key that refers to an object of the original tree still
        // does so in the copy.
        map->setKey(key, RemapValue(src.getKey(key), remap));
      }
      return ContainerValue{map};
    }
    // Every container that is not a map arrives as a ValueList, whatever its source type; the
    // member's setter receives that list.
    auto list = std::make_shared<ValueList>();
    list->items.reserve(src.size());
    for (size_t i = 0; i < src.size(); ++i) list->items.push_back(RemapValue(src.get(i), remap));
    return ContainerValue{list};
  }
  return value;
}

void CopyMembers(const ClassInfo& cls, void* from, void* to, const Owner& fromOwner, const ObjectRemap& remap) {
  for (const ClassInfo* c = &cls; c; c = c->base) {
    // Skips only what these classes declare themselves; the members of classes derived from them
    // are still copied.
    if (IsStructural(c)) continue;
    // Each base may lie at another address within the object, so the pointers are cast to the
    // class that declares the members.
    void* src = cls.castTo(from, c);
    void* dst = cls.castTo(to, c);
    if (!src || !dst) continue;
    for (const Member& m : c->members) {
      // A member needs both a getter and a setter to be copied, and static ones belong to the
      // class, not to the instance.
      if (m.isStatic || m.kind == MemberKind::Method || !m.get || !m.set || !m.copied) continue;
      // Caught for each member, so one failing accessor costs that value and not the rest of the
      // copy.
      try {
        m.set(dst, RemapValue(m.get(src, fromOwner), remap));
      } catch (const std::exception& e) {
        Log::Warning("Instantiate: member '" + m.name + "' of '" + c->fullName + "' not copied: " + e.what());
      }
    }
  }
}

namespace {

struct Pair {
  const SceneObject* original;
  SceneObject* copy;
};

// Goes depth first, so a parent precedes its children in pairs. Name, active flag and local
// placement are set here for children only; the caller has handled them for the root, whose final
// active flag comes last.
void BuildTree(const SceneObject* original, SceneObject* copy, std::vector<Pair>& pairs, ObjectRemap& remap) {
  pairs.push_back({original, copy});
  remap[original] = copy;
  // Mapped here because the component loop in Instantiate skips the transform.
  remap[original->transform()] = copy->transform();
  copy->setTag(original->tag());
  copy->setLayer(original->layer());
  for (Transform* child : original->transform()->children()) {
    const SceneObject* so = child->sceneObject();
    SceneObject* made = copy->scene()->CreateObject(so->name(), copy->transform());
    made->SetActive(so->activeSelf());
    made->transform()->setLocalPosition(child->localPosition());
    made->transform()->setLocalRotation(child->localRotation());
    made->transform()->setLocalScale(child->localScale());
    BuildTree(so, made, pairs, remap);
  }
}

}  // namespace

SceneObject* Instantiate(const SceneObject* original, Transform* parent, bool worldPositionStays) {
  if (!original) throw ArgumentException("the object to instantiate is null");
  // The copy's hooks run when it activates, and may destroy it (or the original).
  DispatchScope scope;
  // Without a parent the copy joins the active scene, wherever the original lives (a template).
  World* world = World::current();
  Scene* scene = parent ? parent->sceneObject()->scene() : world ? &world->activeScene() : original->scene();
  SceneObject* root = scene->CreateObject(original->name() + "(Clone)");
  // Switched off before any component is added, so hooks do not run on half-filled members.
  root->SetActive(false);
  const Transform* ot = original->transform();
  if (parent && worldPositionStays) {
    root->transform()->setPosition(ot->position());
    root->transform()->setRotation(ot->rotation());
    root->transform()->SetParent(parent, true);
  } else {
    // Parent first, local values second: an original at local (0, 1, 0) ends up at local (0, 1, 0)
    // under the new parent.
    if (parent) root->transform()->SetParent(parent, false);
    root->transform()->setLocalPosition(ot->localPosition());
    root->transform()->setLocalRotation(ot->localRotation());
    root->transform()->setLocalScale(ot->localScale());
  }

  std::vector<Pair> pairs;
  ObjectRemap remap;
  BuildTree(original, root, pairs, remap);

  // Components first, values second: a value may point to any component of the copy.
  std::vector<std::pair<const Component*, Component*>> components;
  for (const Pair& p : pairs) {
    // Starts at 1 because the copy already has its transform, which BuildTree has mapped.
    for (size_t i = 1; i < p.original->components().size(); ++i) {
      const Component* c = p.original->components()[i].get();
      // A component left out here or below gets no entry in the map, so references to it keep
      // pointing to the original.
      if (c->destroyRequested()) continue;
      const ClassInfo* cls = c->reflectedClass();
      if (!cls || !cls->create) {
        Log::Warning("Instantiate: component '" + c->typeName() + "' of '" + p.original->path() +
                     "' is not a registered class and is not copied");
        continue;
      }
      Component* made = p.copy->AddComponent(*cls);
      remap[c] = made;
      components.emplace_back(c, made);
    }
  }
  for (auto& [from, to] : components)
    CopyMembers(*from->reflectedClass(), const_cast<Component*>(from), to, Owner{from->handle(), nullptr}, remap);

  // Has to come last: activation runs the hooks, which may read any copied member.
  root->SetActive(original->activeSelf());
  // Null when a hook has destroyed the copy during activation.
  return root->destroying() ? nullptr : root;
}

Component* Instantiate(const Component* original, Transform* parent) {
  if (!original || !original->sceneObject()) throw ArgumentException("the component to instantiate is null");
  const SceneObject* so = original->sceneObject();
  // Opened here as well, since the original's components are read again after the inner call has
  // run the hooks.
  DispatchScope scope;
  SceneObject* copy = Instantiate(so, parent);
  if (!copy) return nullptr;
  // The copy's components follow the original's order, skipping the ones not copied.
  const ClassInfo* cls = original->reflectedClass();
  // Counts the components of the same class before the original. For a second component of its
  // class nth is 1: the first match in the copy lowers it to 0 and the second is returned.
  size_t nth = 0;
  for (size_t i = 1; i < so->components().size(); ++i) {
    if (so->components()[i].get() == original) break;
    if (so->components()[i]->reflectedClass() == cls) ++nth;
  }
  for (auto& c : copy->components())
    if (c->reflectedClass() == cls && nth-- == 0) return c->destroying() ? nullptr : c.get();
  // Reached when the original has no counterpart, for example because its class is not registered.
  return nullptr;
}

// Adds two overloads under one name, with and without a parent. Each picks the C++ function by the
// object's runtime type; a null object fails both casts and ends in the ArgumentException.
REELWICK_REFLECT(Instantiate) {
  Class<Object>::Extend()
      .staticMethod(
          "Instantiate",
          [](Object* o) -> Object* {
            if (auto* so = dynamic_cast<SceneObject*>(o)) return Instantiate(so);
            if (auto* c = dynamic_cast<Component*>(o)) return Instantiate(c);
            throw ArgumentException("only scene objects and components can be instantiated");
          },
          "A copy of a scene object or of a component's object")
      .names({"original"})
      .staticMethod(
          "Instantiate",
          [](Object* o, Transform* parent) -> Object* {
            if (auto* so = dynamic_cast<SceneObject*>(o)) return Instantiate(so, parent);
            if (auto* c = dynamic_cast<Component*>(o)) return Instantiate(c, parent);
            throw ArgumentException("only scene objects and components can be instantiated");
          },
          "A copy under a parent")
      .names({"original", "parent"});
}

}  // namespace engine
