-- Host members that hold script tables, functions, routines and keystreams, as scripts reach them.
local t = require("testlib")

-- A machine's script table is the scripts' own table: the same table back, writes visible.
SlotsGameLua = { m_nSimuTableRemainMoneyPerSpin = {100, 80, 120}, calls = 0 }
function SlotsGameLua:onSimulationFunc() self.calls = self.calls + 1 end
local game = Engine.SceneObject("machine"):AddComponent(Reelwick.SlotsGame)
t.eq(rawequal(game.m_LuaTable, SlotsGameLua), true, "m_LuaTable is the table itself")
game.m_LuaTable.written = "yes"
t.eq(SlotsGameLua.written, "yes", "a write through the member is the script's")
local other = { calls = 0, onSimulationFunc = SlotsGameLua.onSimulationFunc }
game.m_LuaTable = other
t.eq(rawequal(game.m_LuaTable, other), true, "an assigned table comes back as itself")
game:Simulation()
t.eq(other.calls, 1, "the simulation is called with the assigned table")
t.eq(rawequal(game.m_LuaSimulationFunc, SlotsGameLua.onSimulationFunc), true, "the hook is the script's function")
game.m_LuaSimulationFunc(SlotsGameLua)
t.eq(SlotsGameLua.calls, 1, "the looked-up hook called from a script with the script's table")
local setUp = function(self) self.setUp = true end
game.m_LuaInitLevelParamFunc = setUp
t.eq(rawequal(game.m_LuaInitLevelParamFunc, setUp), true, "an assigned hook comes back as itself")
game.m_LuaTable = nil
t.eq(game.m_LuaTable, nil, "nil clears it")

local graph = Engine.SceneObject("graph"):AddComponent(ThemeSimuGraph)
graph:GetLuaTable()
t.eq(rawequal(graph.m_Table, SlotsGameLua.m_nSimuTableRemainMoneyPerSpin), true, "m_Table is the balance array")
t.eq(rawequal(graph.scriptEnv, BootBehaviour.scriptEnv), true, "the graph's environment is the boot component's")

SceneSlotGame = { mDefaultScreenSpinZoneRect = Engine.Rect(10, 20, 100, 50) }
local zone = Engine.SceneObject("zone"):AddComponent(GizmosShowSpinZone)
t.eq(zone.scriptEnv, nil, "no environment before the first draw")
zone:OnDrawGizmos()
t.eq(rawequal(zone.scriptEnv, BootBehaviour.scriptEnv), true, "the spin zone's environment is BootBehaviour.scriptEnv")
t.eq(zone.mZone, Engine.Rect(10, 20, 100, 50), "the zone read through it")
zone.scriptEnv = nil
zone.scriptEnv = BootBehaviour.scriptEnv
t.eq(rawequal(zone.scriptEnv, BootBehaviour.scriptEnv), true, "assigning it back keeps its identity")

-- Delegate fields give the function itself; an assigned one is called with the component's table first.
local Hub = AnimationEventHub
local hubWithout = Engine.SceneObject("hub0"):AddComponent(Hub)
t.eq(hubWithout.m_LuaTable, nil, "the class's own table is no script table")
AnimationEventHub = { got = "" }
function AnimationEventHub:AnimationEventFunc(s) self.got = self.got .. s end
local hub = Engine.SceneObject("hub"):AddComponent(Hub)
t.eq(rawequal(hub.m_LuaTable, AnimationEventHub), true, "the hub's table")
t.eq(rawequal(hub.m_LuaAnimationEventFunc, AnimationEventHub.AnimationEventFunc), true, "the hub's function")
hub.m_LuaAnimationEventFunc = function(self, s) self.got = self.got .. "[" .. s .. "]" end
hub:AnimationEventFunc("win")
t.eq(AnimationEventHub.got, "[win]", "the assigned function, with the table first")
hub.m_LuaAnimationEventFunc = nil
hub:AnimationEventFunc("lost")
t.eq(AnimationEventHub.got, "[win]", "nil: nothing is called")
AnimationEventHub = Hub

ADHandler = {}
function ADHandler:isADEnabled() return false end
local ads = Engine.SceneObject("ads"):AddComponent(AdManager)
t.eq(rawequal(ads.mLuaFuctionIsADEnabled, ADHandler.isADEnabled), true, "isADEnabled as looked up")
t.eq(ads.mLuaOnRewardVideoRewarded, nil, "an absent event function")
t.eq(AdManager.kRewardedRetrySeconds, 3.0, "the retry delay")

local Behaviour = { frames = 0 }
function Behaviour:update(dt) self.frames = self.frames + 1 end
local b = GameLua.BaseUpdateLuaBehaviour.Bind(Engine.SceneObject("behaviour"), Behaviour)
Player.step()
t.eq(rawequal(b.luaUpdate, Behaviour.update), true, "the looked-up update")
b.luaUpdate = function(self, dt) self.frames = self.frames + 100 end
Player.step()
t.eq(Behaviour.frames, 101, "an assigned update is called with self")

-- Host routines start from scripts, once, and end with the object that made them.
local odds = Engine.SceneObject("odds"):AddComponent(OddsManager)
local cached = io.open(OddsManager.CachedFilePath("theme1"), "wb")
cached:write("cached odds of theme 1")
cached:close()
local routine = odds:LoadFromCache("theme1")
t.eq(routine.started, false, "not started")
odds:StartCoroutine(routine)
t.eq(routine.started, true, "started")
t.fails("a routine runs once", function() odds:StartCoroutine(routine) end)
for _ = 1, 120 do
  Player.step()
  if #t.logged("info", "cached odds of theme 1") > 0 then break end
end
t.eq(#t.logged("info", "cached odds of theme 1"), 1, "the fallback routine logged the cached copy")

local doomed = Engine.SceneObject("doomed"):AddComponent(OddsManager)
local orphan = doomed:LoadFromServer("theme1")
Engine.Object.DestroyImmediate(doomed.gameObject)
Player.clearLog()
odds:StartCoroutine(orphan)
Player.step(3)
t.eq(#t.logged("info", "cached odds"), 0, "a routine of a destroyed object does nothing")

local dispatcher = Engine.SceneObject("dispatcher"):AddComponent(MainThreadDispatcher)
local order = {}
dispatcher:Enqueue(function() order[#order + 1] = "action" end)
dispatcher:Enqueue(Engine.Routine(function()
  order[#order + 1] = "routine"
  coroutine.yield(Engine.WaitForSeconds(0.1))
  order[#order + 1] = "later"
end))
t.eq(MainThreadDispatcher.queuedCount, 2, "two items wait for the drain")
Player.step()
t.eq(table.concat(order, ","), "action,routine", "queued items run in order in the next drain")
Player.step(10)
t.eq(table.concat(order, ","), "action,routine,later", "the routine goes on after its wait")
MainThreadDispatcher.EnqueueOnAny(function() order[#order + 1] = "any" end)
Player.step()
t.eq(order[#order], "any", "an action for whichever dispatcher drains next")
t.fails("Enqueue: nil is neither an action nor a routine", function() dispatcher:Enqueue(nil) end)

local fb = Engine.SceneObject("fb"):AddComponent(FBHandler)
t.eq(fb.lastRequest, nil, "no request built yet")
fb:AskForFreeCoin("friend7")
local request = fb.lastRequest
t.eq(request.data, '{"askcoin": 1}', "the request's data")
t.eq(request.to, "friend7", "the request's friend")
t.eq(Reelwick.Util.PathCombine("a/b", "/c"), "/c", "a rooted second part replaces the first")

-- The keystream class and the helper's shared one.
local text = "Main = {} -- 主"
local bytes = {}
for i = 1, #text do bytes[i] = text:byte(i) end
local enciphered = Rc4Helper.mRC:make(bytes)
t.eq(Rc4Helper.bytesToHexString(enciphered), Rc4Helper.EncodeRC4(text), "make is the cipher EncodeRC4 writes")
local own = RC4("wheel8706pix")
t.eq(Rc4Helper.bytesToHexString(own:make(bytes)), Rc4Helper.EncodeRC4(text), "a keystream of the default key")
local box = own.box
t.eq(box.Length, 256, "box has 256 entries")
local first = box[0]
box[0] = first + 1
t.eq(own.box[0], first, "box is read as a copy")
for _, case in ipairs({{"0", 0}, {"9", 9}, {"A", 10}, {"F", 15}, {"a", 255}, {"g", 255}}) do
  t.eq(Rc4Helper.charToByte(case[1]), case[2], "charToByte " .. case[1])
end
t.fails("one character expected", Rc4Helper.charToByte, "AB")
t.fails("RC4", RC4, "")
t.fails("odd", Rc4Helper.DecodeRC4Checked, "ABC")

-- The boot component's tables and bundles.
local bootObject = Engine.SceneObject("boot")
local boot = bootObject:AddComponent(BootBehaviour)
t.eq(boot.m_mainTable, nil, "no Main before the main script")
t.eq(boot.m_assetBundleDict.Count, 0, "no bundles")
t.eq(boot:GetStreamingAssetsPath("boot"):sub(-13), "/android/boot", "the packaged boot bundle's path")
Main = { paused = {} }
function Main:onApplicationPause(p) self.paused[#self.paused + 1] = tostring(p) end
boot.m_mainTable = Main
boot.m_luaMainOnApplicationPause = Main.onApplicationPause
t.eq(rawequal(boot.m_mainTable, Main), true, "m_mainTable")
Player.pause(true)
Player.pause(false)
t.eq(table.concat(Main.paused, ","), "true,false", "the pause function is called with Main first")
