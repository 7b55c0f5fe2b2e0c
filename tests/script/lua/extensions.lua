-- The scene object helpers as methods of the objects they extend, beside their static form.
local t = require("testlib")

local root = Engine.SceneObject("root")
local a = Engine.SceneObject("a")
a.transform:SetParent(root.transform)
local deep = Engine.SceneObject("deep")
deep.transform:SetParent(a.transform)
t.eq(root.transform:FindDeepChild("deep"), deep.transform, "method form")
t.eq(SceneObjectExtention.FindDeepChild(root.transform, "deep"), deep.transform, "static form")
t.eq(root.transform:FindDeepChild("none"), nil, "missing")

local canvas = Engine.SceneObject("canvas")
canvas:AddComponent(Engine.Canvas)
local go = Engine.SceneObject("image")
go.transform:SetParent(canvas.transform, false)
local image = go:AddComponent(Engine.Image)
image.color = Engine.Color(1, 0.5, 0.25, 1)
image:SetAlpha(0.5)
t.near(image.color.a, 0.5, "alpha set")
t.near(image.color.g, 0.5, "colour kept")

root.transform:DestroyAllChildren()
Player.step()
t.eq(root.transform.childCount, 0, "children destroyed at the end of the frame")

local source = Engine.SceneObject("sound"):AddComponent(Engine.AudioSource)
source.volume = 1
source:VolumeTo(0, 0.5)
Player.step(60)
t.near(source.volume, 0, "faded")
