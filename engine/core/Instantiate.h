#pragma once
// Copies of live object trees. Components of registered classes are copied with
// their member values; references to objects and components inside the tree
// point to the copies, references outside it stay as they are.
#include <functional>
#include <unordered_map>

#include "engine/core/SceneObject.h"

namespace engine {

class Transform;

// The copy is built inactive and activated last, so Awake and OnEnable see the copied values.
SceneObject* Instantiate(const SceneObject* original, Transform* parent = nullptr, bool worldPositionStays = false);
// Copies the component's object and returns the copy's matching component.
Component* Instantiate(const Component* original, Transform* parent = nullptr);

// Copies the settable members of a registered class from one object or record to
// another, passing every value through remap (objects inside a copied tree).
using ObjectRemap = std::unordered_map<const Object*, Object*>;
void CopyMembers(const reflect::ClassInfo& cls, void* from, void* to, const reflect::Owner& fromOwner,
                 const ObjectRemap& remap);
// A value with its object references remapped and its records and containers copied deeply.
reflect::Value RemapValue(const reflect::Value& value, const ObjectRemap& remap);

}  // namespace engine
