-- The platform kinds as a script uses them: dates, the log, settings, system
-- information, the polled pointer, ray casts with hit records, trails, lights
-- and the legacy loader.
local t = require("testlib")

-- Dates and spans do arithmetic and formatting; every operation returns a new value.
local d = Engine.DateTime(2024, 1, 31, 13, 5, 9, 250)
local next = d:AddMonths(1)
t.eq(next:ToString("yyyy-MM-dd HH:mm:ss.fff dddd"), "2024-02-29 13:05:09.250 Thursday", "a month on, clamped")
t.eq(d.Month, 1, "the original date is unchanged")
t.eq(next.DayOfWeek, Engine.DayOfWeek.Thursday, "day of the week as the enum")
local span = Engine.DateTime(2024, 3, 1):Subtract(Engine.DateTime(2024, 2, 1))
t.eq(span.TotalDays, 29, "a leap February")
t.eq(Engine.TimeSpan.FromSeconds(90061.5):ToString(), "1.01:01:01.5000000", "span text")
t.eq(Engine.DateTime(2024, 3, 1):Subtract(Engine.TimeSpan(1, 0, 0)):ToString("HH:mm"), "23:00", "date minus a span")
t.eq(Engine.DateTime.Parse("2024-05-06 07:08:09"):Equals(Engine.DateTime(2024, 5, 6, 7, 8, 9)), true, "parse")
local served = Engine.DateTime.Parse("2024-05-06T09:08:09.25+02:00")
t.eq(served:ToString("yyyy-MM-dd HH:mm:ss.fff"), "2024-05-06 07:08:09.250", "an RFC 3339 offset gives universal time")
t.eq(served.Kind, Engine.DateTimeKind.Utc, "and says so")
t.eq(Engine.DateTime.Parse("2024-05-06T07:08:09.123456Z").Millisecond, 123, "six fraction digits")
t.eq(Engine.DateTime.UtcNow.Kind, Engine.DateTimeKind.Utc, "UtcNow is universal")
t.fails("day 30 is outside 1 to 29", function() return Engine.DateTime(2024, 2, 30) end)
local offset = Engine.TimeZone.GetUtcOffset(Engine.DateTime.Now)
t.near(Engine.DateTime.Now:Subtract(Engine.DateTime.UtcNow).TotalHours, offset.TotalHours, "Now is UtcNow in the zone")

-- Curves from keys in any order; keys move and go.
local curve = Engine.AnimationCurve({Engine.Keyframe(1, 10), Engine.Keyframe(0, 0), Engine.Keyframe(2, 0)})
t.eq(curve.length, 3, "three keys")
t.near(curve:Evaluate(0.5), 5, "between the first two, in time order")
curve:MoveKey(1, Engine.Keyframe(3, 30))
t.near(curve:Evaluate(2.5), 15, "the moved key")
curve:RemoveKey(0)
t.eq(curve.length, 2, "one removed")
t.fails("out of range for 2 keys", function() curve:RemoveKey(5) end)

-- The log prints values as the platform does.
Player.clearLog()
Engine.Debug.Log(1.5)
Engine.Debug.Log(42)
Engine.Debug.LogWarning(true)
Engine.Debug.LogError(nil)
local lines = Player.log()
t.eq(#lines, 4, "one line each")
t.eq(lines[1].text .. " " .. lines[2].text .. " " .. lines[3].text .. " " .. lines[4].text, "1.5 42 True Null", "texts")
t.eq(lines[3].level .. " " .. lines[4].level, "warning error", "levels")

-- The sleep time-out is kept by the application, reached through the screen too.
Engine.Screen.sleepTimeout = Engine.SleepTimeout.NeverSleep
t.eq(Engine.Application.sleepTimeout, -1, "set through the screen")
Engine.Application.sleepTimeout = 120
t.eq(Engine.Screen.sleepTimeout, 120, "seconds")
t.fails("sleepTimeout -7", function() Engine.Screen.sleepTimeout = -7 end)

-- System information of this machine.
t.eq(Engine.SystemInfo.operatingSystem:sub(1, 5), "Linux", "operating system")
t.eq(Engine.SystemInfo.processorCount >= 1, true, "processors")
t.eq(Engine.SystemInfo.systemMemorySize > 0, true, "memory")
t.eq(#Engine.SystemInfo.deviceName > 0, true, "device name")

-- The pointer and its touch, fed by the Player through the World's pointer input.
Player.press(100, 200)
Player.step()
t.eq(Engine.Input.GetMouseButtonDown(0), true, "down this frame")
t.eq(Engine.Input.touchCount, 1, "one touch")
t.eq(Engine.Input.GetTouch(0).phase, Engine.TouchPhase.Began, "began")
t.eq(Engine.Input.mousePosition, Engine.Vector3(100, 200, 0), "where")
Player.move(130, 200)
Player.step()
t.eq(Engine.Input.GetMouseButtonDown(0), false, "down only once")
t.eq(Engine.Input.GetMouseButton(0), true, "held")
t.eq(Engine.Input.GetTouch(0).deltaPosition, Engine.Vector2(30, 0), "moved")
Player.release(130, 200)
Player.step()
t.eq(Engine.Input.GetMouseButtonUp(0), true, "up this frame")
t.eq(Engine.Input.GetTouch(0).phase, Engine.TouchPhase.Ended, "ended")
Player.step()
t.eq(Engine.Input.touchCount, 0, "no touch after the release")

-- A ray cast fills the hit record the script made.
local box = Engine.SceneObject("crate")
box.transform.position = Engine.Vector3(0, 0, 10)
box:AddComponent(Engine.BoxCollider).size = Engine.Vector3(2, 2, 2)
local ray = Engine.Ray(Engine.Vector3(0, 0, 0), Engine.Vector3(0, 0, 1))
local hit = Engine.RaycastHit()
t.eq(Engine.Physics.Raycast(ray, hit), true, "hits the crate")
t.near(hit.distance, 9, "distance")
t.eq(hit.normal, Engine.Vector3(0, 0, -1), "normal")
t.eq(hit.collider.gameObject.name, "crate", "collider")
t.eq(Engine.Physics.Raycast(ray, 8.5), false, "short of it")
t.eq(Engine.Physics.Raycast(Engine.Vector3(5, 0, 0), Engine.Vector3(0, 0, 1)), false, "beside it")
t.eq(Engine.Physics.RaycastAll(ray).Count, 1, "one hit in all")
t.fails("pass one made with Engine.RaycastHit()", function() Engine.Physics.Raycast(ray, nil) end)

local plate = Engine.SceneObject("plate")
plate.transform.position = Engine.Vector3(0, 5, 0)
plate:AddComponent(Engine.BoxCollider2D).size = Engine.Vector2(4, 2)
local hit2d = Engine.Physics2D.Raycast(Engine.Vector2(0, 0), Engine.Vector2(0, 1))
t.eq(hit2d.collider.gameObject.name, "plate", "2D ray meets the plate")
t.near(hit2d.distance, 4, "2D distance")
t.eq(Engine.Physics2D.Raycast(Engine.Vector2(3, 0), Engine.Vector2(0, 1)).collider, nil, "2D miss has no collider")

-- A trail, a light and a probe are configured and read back.
local comet = Engine.SceneObject("comet")
local trail = comet:AddComponent(Engine.TrailRenderer)
trail.time = 0.5
trail.startColor = Engine.Color(1, 0, 0, 1)
for i = 1, 3 do
  comet.transform.position = Engine.Vector3(i, 0, 0)
  Player.step()
end
t.eq(trail.positionCount, 3, "a point a frame")
t.eq(trail:GetPosition(0), Engine.Vector3(1, 0, 0), "oldest first")
local lamp = Engine.SceneObject("lamp"):AddComponent(Engine.Light)
lamp.type = Engine.LightType.Spot
lamp.spotAngle = 40
t.eq(lamp.type, Engine.LightType.Spot, "light type")
t.fails("spotAngle", function() lamp.spotAngle = 0 end)
local probe = Engine.SceneObject("probe"):AddComponent(Engine.ReflectionProbe)
probe.size = Engine.Vector3(2, 2, 2)
t.eq(probe.bounds.size, Engine.Vector3(2, 2, 2), "probe box")

-- The legacy loader reads a local file; a routine waits on it.
local path = os.tmpname()
local f = io.open(path, "w")
f:write("odds 42")
f:close()
local www = Engine.WWW("file://" .. path)
local text
local runner = Engine.SceneObject("runner"):AddComponent(GameLua.BaseLuaBehaviour)
runner:StartCoroutine(function()
  coroutine.yield(www)
  text = www.text
end)
-- A web request is awaited the same way.
local request = Engine.WebRequest.Get("file://" .. path)
local requestText
runner:StartCoroutine(function()
  coroutine.yield(request:SendWebRequest())
  requestText = request.text
end)
for _ = 1, 5 do Player.step() end
os.remove(path)
t.eq(requestText, "odds 42", "a routine awaited the web request")
t.eq(www.isDone, true, "done")
t.eq(www.error, nil, "no error")
t.eq(text, "odds 42", "the routine saw the body")
t.eq(www.assetBundle, nil, "a text file is no bundle")
