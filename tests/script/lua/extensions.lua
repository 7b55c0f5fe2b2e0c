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

-- Visibility of a rect transform as methods, writing the shared objectCorners.
Player.screenSize(200, 100)
local cam = Engine.SceneObject("camera")
cam.transform.position = Engine.Vector3(0, 0, -10)
local camera = cam:AddComponent(Engine.Camera)
camera.orthographicSize = 50  -- one world unit per pixel, the origin mid-screen
local panel = Engine.SceneObject("panel")
panel:AddComponent(Engine.Image)
local rt = panel.transform
rt.sizeDelta = Engine.Vector2(20, 20)
for _, case in ipairs({{0, 4, true, true}, {100, 2, true, false}, {500, 0, false, false}}) do
  rt.position = Engine.Vector3(case[1], 0, 0)
  t.eq(rt:CountCornersVisible(camera), case[2], "corners visible at x " .. case[1])
  t.eq(rt:IsVisible(camera), case[3], "visible at x " .. case[1])
  t.eq(rt:IsFullyVisible(camera), case[4], "fully visible at x " .. case[1])
  t.eq(SceneObjectExtention.IsVisible(rt, camera), case[3], "static form at x " .. case[1])
end
local corners = SceneObjectExtention.objectCorners
t.eq(corners.Length, 4, "four corners")
t.near(corners[0].x, 490, "the last test's first corner")
t.fails("fixed size", function() corners:Add(Engine.Vector3(0, 0, 0)) end)

local sprite = Engine.SceneObject("sprite"):AddComponent(Engine.SpriteRenderer)
sprite.color = Engine.Color(0.25, 0.5, 1, 1)
sprite:SetAlpha(0.125)
t.near(sprite.color.a, 0.125, "sprite renderer alpha")
t.near(sprite.color.b, 1, "sprite renderer colour kept")

local request = Engine.WebRequest.Get("http://127.0.0.1:9/none")
t.eq(rawequal(request:Send(), request), true, "Send as a method starts the request and returns it")
