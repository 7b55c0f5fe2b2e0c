-- The boundary: C++ exceptions become Lua errors, script errors in callbacks are logged.
local t = require("testlib")

local g = Test.Gadget()
-- A throwing C++ method is caught by pcall with its message, and its locals were destroyed.
local ok, err = pcall(function() return g:Fail("reels jammed") end)
t.eq(ok, false, "pcall catches")
assert(tostring(err):find("reels jammed", 1, true), "message kept: " .. tostring(err))
assert(tostring(err):find("boundary.lua:", 1, true), "message has the script position: " .. tostring(err))
t.eq(Test.Gadget.alive, 0, "the C++ guard was destroyed before the Lua error")
-- Thrown engine errors from engine classes too.
t.fails("out of range", function() Engine.SceneObject("x").transform:GetChild(5) end)

-- A callback whose function errors is logged with its traceback, and the caller goes on.
Player.clearLog()
local calls = 0
g.transform = function(x)
  calls = calls + 1
  if calls == 1 then error("first call fails") end
  return x * 2
end
t.eq(g:Apply(4), 0, "a failed callback gives the caller a default result")
local lines = t.logged("error", "first call fails")
t.eq(#lines, 1, "the error is logged once")
assert(lines[1]:find("stack traceback", 1, true), "with a traceback: " .. lines[1])
t.eq(g:Apply(4), 8, "the next call works")
t.eq(calls, 2, "both calls ran")

-- A script error inside a callback made while C++ holds objects does not skip their destructors.
t.eq(g:Guarded(function() error("inside") end), 1, "the C++ frame went on")
t.eq(Test.Gadget.alive, 0, "and unwound normally")

-- The same for an event on a component.
local w = Engine.SceneObject("w"):AddComponent(Test.Widget)
local got = {}
w.onEvent = function(s)
  if s == "bad" then error("event failed") end
  got[#got + 1] = s
end
w:Fire("bad")
w:Fire("good")
t.eq(#got, 1, "the event after a failure is delivered")
t.eq(#t.logged("error", "event failed"), 1, "logged")

-- print goes to the engine log at info level.
Player.clearLog()
print("to the log", 1)
t.eq(#t.logged("info", "to the log\t1"), 1, "print is an info line")

-- The environment reached from a script must not keep itself alive (the run checks for leaks).
if BootBehaviour then
  local env = BootBehaviour.scriptEnv
  assert(env ~= nil and env == BootBehaviour.scriptEnv, "the environment as a record")
end

print("boundary ok")
