-- Engine objects: identity, components, base-class members, destroyed handles.
local t = require("testlib")

local a = Engine.SceneObject("a")
local b = Engine.SceneObject("b")
t.eq(a.transform, a.transform, "same object, same value")
local seen = {}
seen[a] = "A"
seen[b.transform] = "B"
t.eq(seen[a], "A", "objects as table keys")
t.eq(seen[b.transform], "B", "components as table keys")
t.eq(a.transform.gameObject, a, "back to the object")

-- Base-class members: GetInstanceID is Engine.Object's, gameObject Engine.Component's, enabled Engine.Behaviour's.
local w = a:AddComponent(Test.Widget)
t.eq(a:GetComponent(Test.Widget), w, "GetComponent finds the added component")
t.eq(math.type(w:GetInstanceID()), "integer", "base method through a derived class")
t.eq(w.gameObject, a, "base property through a derived class")
t.eq(w.enabled, true, "Behaviour.enabled")
w.enabled = false
t.eq(w.enabled, false, "Behaviour.enabled set")
w.enabled = true
t.near(w.speed, 1.5, "component field")
Player.step(2)
t.eq(w.hits, 2, "the component runs in the World")
t.eq(a:GetComponents(Test.Widget).Count, 1, "GetComponents")

-- The transform surface.
a.transform:SetParent(b.transform)
t.eq(b.transform.childCount, 1, "childCount")
t.eq(b.transform:GetChild(0), a.transform, "GetChild")
b.transform.position = Engine.Vector3(1, 2, 3)
t.eq(a.transform.position, Engine.Vector3(1, 2, 3), "child follows")

-- Destroyed objects raise a clear error on use while IsNull tells.
local dead = Engine.SceneObject("dead")
local deadTransform = dead.transform
t.eq(Engine.Object.IsNull(dead), false, "alive")
Engine.Object.DestroyImmediate(dead)
t.eq(Engine.Object.IsNull(dead), true, "destroyed is null")
t.eq(Engine.Object.IsNull(deadTransform), true, "its transform too")
t.eq(Engine.Object.IsNull(nil), true, "nil is null")
t.fails("has been destroyed", function() return dead.name end)
t.fails("has been destroyed", function() dead:SetActive(false) end)
t.fails("has been destroyed", function() deadTransform.position = Engine.Vector3() end)

-- Destroy takes effect at the end of the frame.
local later = Engine.SceneObject("later")
Engine.Object.Destroy(later)
t.eq(Engine.Object.IsNull(later), false, "still there this frame")
Player.step()
t.eq(Engine.Object.IsNull(later), true, "gone after the frame")

print("objects ok")
