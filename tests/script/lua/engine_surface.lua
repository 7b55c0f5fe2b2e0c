-- The engine's core helpers as scripts use them: math, random, time, preferences, application.
local t = require("testlib")

t.eq(Engine.Mathf.Clamp(5, 0, 3), 3, "integer Clamp")
t.near(Engine.Mathf.Clamp(0.5, 0, 0.25), 0.25, "number Clamp")
t.near(Engine.Mathf.Lerp(0, 10, 0.25), 2.5, "Lerp")
t.near(Engine.Mathf.Lerp(0, 10, 2), 10, "Lerp clamps t")
t.eq(Engine.Mathf.RoundToInt(2.5), 2, "halves round to even")
t.near(Engine.Mathf.PI, math.pi, "PI")

Engine.Random.InitState(42)
for _ = 1, 200 do
  local i = Engine.Random.Range(1, 4)
  assert(math.type(i) == "integer" and i >= 1 and i < 4, "integer range excludes the maximum")
  local f = Engine.Random.Range(0.5, 1.5)
  assert(math.type(f) == "float" and f >= 0.5 and f <= 1.5, "float range includes both ends")
end

local before = Engine.Time.frameCount
Player.step(3, 0.1)
t.eq(Engine.Time.frameCount, before + 3, "frames stepped")
t.near(Player.time(), 0.3, "virtual clock")
t.eq(Engine.Application.isPlaying, true, "playing mode")

Engine.Preferences.SetInt("coins", 1500)
Engine.Preferences.SetString("name", "金币")
t.eq(Engine.Preferences.GetInt("coins"), 1500, "int preference")
t.eq(Engine.Preferences.GetString("name"), "金币", "string preference")
t.eq(Engine.Preferences.GetInt("missing", 7), 7, "default")
Engine.Preferences.DeleteKey("coins")
t.eq(Engine.Preferences.HasKey("coins"), false, "deleted")
