-- The Player table drives input, application events and settings the way a window would.
local t = require("testlib")

local w, h = Player.screenSize(800, 600)
t.eq(w, 800, "screen width")
t.eq(h, 600, "screen height")
t.eq(Engine.Screen.width, 800, "the engine sees the new width")

-- Pause and focus reach the behaviours that forward them.
local seen = {}
local App = {}
function App:onApplicationPause(p) seen[#seen + 1] = "pause " .. tostring(p) end
function App:onApplicationFocus(f) seen[#seen + 1] = "focus " .. tostring(f) end
GameLua.ApplicationBehaviour.Bind(Engine.SceneObject("app"), App)
Player.step()
Player.pause(true)
Player.focus(false)
Player.focus(true)
Player.pause(false)
t.eq(table.concat(seen, ","), "pause true,focus false,focus true,pause false", "application events")

-- A button under the pointer: a press and a release over it are one click.
local canvas = Engine.SceneObject("canvas")
canvas:AddComponent(Engine.Canvas)
Engine.SceneObject("events"):AddComponent(Engine.EventSystem)
local button = Engine.SceneObject("button")
button.transform:SetParent(canvas.transform, false)
button:AddComponent(Engine.Image)
local clicks = 0
button:AddComponent(Engine.Button).onClick:AddListener(function() clicks = clicks + 1 end)
Player.step()  -- lays the canvas out: the button covers the screen centre
Player.press(400, 300)
Player.step()
Player.move(402, 301)
Player.step()
Player.release(402, 301)
Player.step()
t.eq(clicks, 1, "a press and release over the button")
Player.press(5, 5)
Player.step()
Player.release(5, 5)
Player.step()
t.eq(clicks, 1, "a click elsewhere does not reach it")
Player.press(400, 300)
Player.step()
Player.release(700, 500)
Player.step()
t.eq(clicks, 1, "a press released away from the button is no click")

-- The authoring mode editor-only components check.
Player.authoring(true)
t.eq(Engine.Application.isPlaying, false, "authoring")
Player.authoring(false)
t.eq(Engine.Application.isPlaying, true, "playing again")

t.fails("Player.press: a number expected", function() Player.press("x", 1) end)
t.fails("Player.pause: true or false expected", function() Player.pause(1) end)
