-- Lua coroutines as engine routines.
local t = require("testlib")

local w = Engine.SceneObject("r"):AddComponent(Test.Widget)
local resumedAt
local frames = 0
w:StartCoroutine(function()
  coroutine.yield(Engine.WaitForSeconds(0.5))
  resumedAt = Engine.Time.frameCount
end)
-- A failing routine is logged with its traceback and stops alone.
w:StartCoroutine(function()
  coroutine.yield()
  error("routine broke")
end)
local id = w:StartCoroutine(function()
  while true do
    frames = frames + 1
    coroutine.yield(nil)
  end
end)

local start = Engine.Time.frameCount
Player.step(29, 1 / 60)
t.eq(resumedAt, nil, "still waiting after 29 frames")
Player.step(1, 1 / 60)
t.eq(resumedAt, start + 30, "resumed on the 30th frame")
local lines = t.logged("error", "routine broke")
t.eq(#lines, 1, "the error is logged")
assert(lines[1]:find("stack traceback", 1, true), "with a traceback")
t.eq(frames, 31, "the other routine kept running")
w:StopCoroutine(id)
Player.step(2)
t.eq(frames, 31, "StopCoroutine")

-- A routine may call into C++ that calls back into Lua.
local g = Test.Gadget()
g.transform = function(x) return x + 1 end
local applied
w:StartCoroutine(function()
  coroutine.yield()
  applied = g:Apply(41)
end)
Player.step()
t.eq(applied, 42, "a callback from inside a routine")

-- A coroutine made by the script runs too, and wait objects of other kinds.
local order = {}
local co = coroutine.create(function(a)
  order[#order + 1] = a
  coroutine.yield(Engine.WaitForEndOfFrame())
  order[#order + 1] = "end of frame"
end)
w:StartCoroutine(co, "started")
Player.step(1)
t.eq(table.concat(order, ","), "started,end of frame", "coroutine object and end of frame")
t.fails("may yield nil, a wait object", function()
  -- a bad yield is an error of that routine; it is logged, not raised here
  Player.clearLog()
  w:StartCoroutine(function() coroutine.yield("soon") end)
  error(t.logged("error", "may yield")[1] or "not logged")
end)

-- Routines end with their component.
local count = 0
local w2 = Engine.SceneObject("r2"):AddComponent(Test.Widget)
w2:StartCoroutine(function() while true do count = count + 1; coroutine.yield() end end)
Engine.Object.DestroyImmediate(w2.gameObject)
Player.step(3)
t.eq(count, 1, "a routine ends with its component")

print("routines ok")
