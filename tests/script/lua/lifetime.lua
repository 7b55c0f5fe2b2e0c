-- Every callback kind the engine raises to scripts, crossed with every change a handler
-- may make to the scene from inside it. Each case builds a parent with two children
-- (self, where the handler lives, and a sibling) and a bystander outside, raises the
-- event, lets the handler act once, steps on and checks what the engine promises:
-- DestroyImmediate is seen at once, Destroy at the frame's end, a handler added during
-- a raise runs from the next raise and a removed one never again, and nothing else in
-- the scene is disturbed. Under AddressSanitizer a use of freed memory aborts the run.
--
--   reelwick script lifetime.lua                every case
--   reelwick script lifetime.lua KIND [ACTION]  one kind, or one pair
--   reelwick script lifetime.lua list           the pairs, one a line, skips with their reasons
local t = require("testlib")

local onlyKind, onlyAction = ...
local Object = Engine.Object
local HubClass = AnimationEventHub  -- the global until a script defines its table
local V3 = Engine.Vector3

-- Steps frames, counting them so the bystander's update count can be checked.
local frames = 0
local function step(n)
  Player.step(n or 1)
  frames = frames + (n or 1)
end

local function child(name, parent)
  local o = Engine.SceneObject(name)
  o.transform:SetParent(parent.transform, false)
  return o
end

-- A behaviour counting its updates, and how often its object saw OnDestroy.
local function counter(c, obj, key)
  local tbl = {n = 0}
  function tbl:update() self.n = self.n + 1 end
  GameLua.BaseUpdateLuaBehaviour.Bind(obj, tbl)
  GameLua.BaseLuaBehaviour.Bind(obj, {onDestroy = function() c.destroyed[key] = (c.destroyed[key] or 0) + 1 end})
  return tbl
end

-- A nested frame from inside a frame is refused; the message is kept for the check.
local function nestedStep(c)
  local ok, err = pcall(Player.step)
  c.nested = ok and "stepped" or tostring(err)
end

local canvasCentre = {960, 540}
local far = {10, 10}

-- The pointer on the UI: a canvas on the parent, an image with the handler on self, and an
-- event system on an object of its own (the sender: what raises pointer events).
local function uiSetup(c)
  Player.screenSize(1920, 1080)
  c.parent:AddComponent(Engine.Canvas)
  c.self:AddComponent(Engine.Image)
  c.events = Engine.SceneObject("EventSystem")
  c.events:AddComponent(Engine.EventSystem)
  c.objects[#c.objects + 1] = c.events
  c.sender = c.events
end

local gestures = {
  press = function()  -- a click over self
    Player.move(canvasCentre[1], canvasCentre[2]); step()
    Player.press(canvasCentre[1], canvasCentre[2]); step()
    Player.release(canvasCentre[1], canvasCentre[2]); step()
  end,
  enter = function()
    Player.move(far[1], far[2]); step()
    Player.move(canvasCentre[1], canvasCentre[2]); step()
  end,
  exit = function()
    Player.move(canvasCentre[1], canvasCentre[2]); step()
    Player.move(far[1], far[2]); step()
  end,
}

-- An EventTriggerListener field on self. It holds one function per event: adding a
-- handler replaces the running one, which must outlive its own call.
local function listenerKind(field, gesture)
  return {
    inFrame = true,
    setup = function(c)
      uiSetup(c)
      c.listener = EventTriggerListener.Get(c.self)
      c.listener[field] = c.handler
    end,
    raise = gestures[gesture],
    add = function(c, fn) c.listener[field] = fn end,
    addReplaces = true,
    listNext = true,
    remove = function(c) c.listener[field] = nil end,
  }
end

-- A GameLua behaviour on self forwarding one hook; the behaviour is the sender.
local function behaviourKind(class, hook, more)
  local k = {
    setup = function(c)
      c.behaviour = class.Bind(c.self, {[hook] = c.handler})
      c.sender = c.behaviour
    end,
    raise = function() end,  -- the frames raise it
    inFrame = true,
    quietWhenInactive = true,
    add = function(c, fn) class.Bind(c.self, {[hook] = fn}) end,
    remove = function(c) class.Remove(c.behaviour) end,
  }
  for key, value in pairs(more or {}) do k[key] = value end
  return k
end

-- The application's pause or focus: raised outside frames, one change per raise.
local function applicationKind(hook, send)
  return behaviourKind(GameLua.ApplicationBehaviour, hook, {
    inFrame = false,
    raise = function(c)
      c.toggled = not c.toggled
      send(c.toggled)
    end,
    again = function(c) send(c.toggled) end,
    cleanup = function(c) if c.toggled then send(false) end end,
  })
end

-- A box collider on self and another entering it (the sender) in the fixed step.
local function contactKind(class, hook, trigger)
  return behaviourKind(class, hook, {
    setup = function(c)
      c.self:AddComponent(Engine.BoxCollider).isTrigger = trigger
      c.behaviour = class.Bind(c.self, {[hook] = c.handler})
      c.other = Engine.SceneObject("Other")
      c.other:AddComponent(Engine.BoxCollider)
      c.other.transform.position = V3(100, 0, 0)
      c.objects[#c.objects + 1] = c.other
      c.sender = c.other
    end,
    raise = function(c)
      if Object.IsNull(c.other) then return end
      c.other.transform.position = V3(100, 0, 0)
      step(3)
      c.other.transform.position = V3(0, 0, 0)
    end,
  })
end

local function tmpFile()
  local path = os.tmpname()
  local f = assert(io.open(path, "w"))
  f:write("body")
  f:close()
  return path
end
local webFile = tmpFile()

-- Each kind: setup(c) puts c.handler where the engine will call it and names c.sender;
-- raise(c) makes the engine call it (outside any frame; it may step); add(c, fn) and
-- remove(c) change the handlers the way a script does for that kind; again(c) raises the
-- same event from inside the handler (default: a nested frame, which is refused when
-- inFrame). senderGone(c) says whether a sender that is no engine object has gone.
-- skip names actions that mean nothing for the kind, with the reason.
local kinds = {
  {name = "start", k = behaviourKind(GameLua.BaseLuaBehaviour, "start", {
    skip = {removeHandler = "Start runs once per behaviour: there is no later raise to stop"},
    add = function(c, fn) GameLua.BaseLuaBehaviour.Bind(c.self, {start = fn}) end,
  })},
  {name = "onEnable", k = behaviourKind(GameLua.BaseLuaBehaviour, "onEnable", {
    inFrame = false,
    raise = function(c)
      c.self:SetActive(false)
      c.self:SetActive(true)
    end,
    again = function(c)
      c.self:SetActive(false)
      c.self:SetActive(true)
    end,
  })},
  {name = "onDisable", k = behaviourKind(GameLua.BaseLuaBehaviour, "onDisable", {
    inFrame = false,
    raise = function(c)
      c.self:SetActive(true)
      step()  -- a behaviour added while self was inactive starts, and looks its functions up
      c.self:SetActive(false)
    end,
    again = function(c)
      c.self:SetActive(true)
      c.self:SetActive(false)
    end,
  })},
  {name = "onDestroy", k = behaviourKind(GameLua.BaseLuaBehaviour, "onDestroy", {
    inFrame = false,
    selfGoes = true,  -- self is being destroyed whatever the handler does
    raise = function(c) if not Object.IsNull(c.self) then Object.DestroyImmediate(c.self) end end,
    again = function(c) Object.DestroyImmediate(c.self) end,  -- does nothing: the destruction runs
    skip = {
      addHandler = "self is being destroyed: nothing can join it",
      removeHandler = "the behaviour is being destroyed: there is no later raise",
    },
  })},
  {name = "update", k = behaviourKind(GameLua.BaseUpdateLuaBehaviour, "update")},
  {name = "fixedUpdate", k = behaviourKind(GameLua.OtherUpdateLuaBehaviour, "fixedUpdate")},
  {name = "lateUpdate", k = behaviourKind(GameLua.OtherUpdateLuaBehaviour, "lateUpdate")},
  {name = "awake", skip = "GameLua behaviours forward no Awake: Bind sets the table after AddComponent has run it"},
  {name = "onApplicationPause", k = applicationKind("onApplicationPause", Player.pause)},
  {name = "onApplicationFocus", k = applicationKind("onApplicationFocus", Player.focus)},
  {name = "trigger3D", k = contactKind(GameLua.TriggerBehaviour, "onTriggerEnter", true)},
  {name = "collision3D", k = contactKind(GameLua.CollisionBehaviour, "onCollisionEnter", false)},
  {name = "trigger2D", skip = "2D colliders answer queries only: the engine raises no 2D contact callbacks"},
  {name = "collision2D", skip = "2D colliders answer queries only: the engine raises no 2D contact callbacks"},
  {name = "pointerDown", k = listenerKind("onDown", "press")},
  {name = "pointerUp", k = listenerKind("onUp", "press")},
  {name = "pointerClick", k = listenerKind("onClick", "press")},
  {name = "pointerEnter", k = listenerKind("onEnter", "enter")},
  {name = "pointerExit", k = listenerKind("onExit", "exit")},
  {name = "pointerSelect", k = (function()
    local k = listenerKind("onSelect", "press")
    k.skip = {addHandler = "a press on the object already selected selects nothing anew: there is no next raise"}
    return k
  end)()},
  {name = "pointerDrag", skip = "no script handler hears UI drags (EventTriggerListener has no drag; " ..
                               "MouseBehaviour.onMouseDrag needs a collider picker, which reelwick script has none of)"},
  {name = "buttonClick", k = {
    inFrame = true,
    setup = function(c)
      uiSetup(c)
      c.button = c.self:AddComponent(Engine.Button)
      c.button.onClick:AddListener(c.handler)
      c.sender = c.button
    end,
    raise = gestures.press,
    add = function(c, fn) c.button.onClick:AddListener(fn) end,
    listNext = true,
    remove = function(c) c.button.onClick:RemoveAllListeners() end,
  }},
  {name = "skeleton", skip = "no skeleton data reaches reelwick script: it opens no package and scripts " ..
                             "cannot build a SkeletonDataAsset (the C++ table covers Start/Complete/End)"},
  {name = "tweenUpdate", k = {
    inFrame = true,
    setup = function(c)
      c.tween = Engine.Tween.Value(c.self, 0, 1, 0.5):SetOnUpdate(c.handler)
    end,
    raise = function() end,
    destroySender = function(c) c.tween:Cancel() end,
    senderGone = function(c) return not c.tween:IsRunning() end,
    add = function(c, fn) Engine.Tween.Value(c.sibling, 0, 1, 0.5):SetOnUpdate(fn) end,
    listNext = true,
    remove = function(c) c.tween:SetOnUpdate(function() end) end,
  }},
  {name = "tweenComplete", k = {
    inFrame = true,
    setup = function(c)
      c.tween = Engine.Tween.Value(c.self, 0, 1, 0.05):SetOnComplete(c.handler)
    end,
    raise = function() end,
    destroySender = function(c) c.tween:Cancel() end,
    senderGone = function(c) return not c.tween:IsRunning() end,
    add = function(c, fn) Engine.Tween.Value(c.sibling, 0, 1, 0.05):SetOnComplete(fn) end,
    listNext = true,
    skip = {removeHandler = "a tween completes once: there is no later raise to stop"},
  }},
  {name = "routine", k = {
    inFrame = true,
    setup = function(c)
      c.behaviour = GameLua.BaseLuaBehaviour.Bind(c.self, {})
      c.sender = c.behaviour
      c.routine = c.behaviour:StartCoroutine(function()
        while true do
          coroutine.yield()
          c.handler()
        end
      end)
    end,
    raise = function() end,
    add = function(c, fn)
      c.behaviour:StartCoroutine(function() while true do coroutine.yield() fn() end end)
    end,
    remove = function(c) c.behaviour:StopCoroutine(c.routine) end,
    listNext = true,
    quietWhenInactive = true,
  }},
  {name = "dispatcher", k = {
    inFrame = true,
    setup = function(c)
      local o = Engine.SceneObject("Dispatcher")
      c.objects[#c.objects + 1] = o
      c.dispatcher = o:AddComponent(MainThreadDispatcher)
      c.sender = c.dispatcher
    end,
    raise = function(c) if not Object.IsNull(c.dispatcher) then c.dispatcher:Enqueue(c.handler) end end,
    -- Queued while the queue drains: later in the same drain (services/MainThreadDispatcher.h).
    add = function(c, fn) c.dispatcher:Enqueue(fn) end,
    skip = {removeHandler = "a queued action cannot be withdrawn"},
  }},
  {name = "animationEvent", k = {
    inFrame = false,
    -- No clip in the engine raises animation events; the hub relays what calls it, here the script.
    setup = function(c)
      AnimationEventHub = {AnimationEventFunc = function(_, text) c.handler(text) end}
      c.hub = c.self:AddComponent(HubClass)
      c.sender = c.hub
    end,
    raise = function(c) if not Object.IsNull(c.hub) then c.hub:AnimationEventFunc("hit") end end,
    again = function(c) c.hub:AnimationEventFunc("hit") end,
    add = function(c, fn) c.hub.m_LuaAnimationEventFunc = function(_, text) fn(text) end end,
    addReplaces = true,
    listNext = true,
    remove = function(c) c.hub.m_LuaAnimationEventFunc = nil end,
    cleanup = function() AnimationEventHub = HubClass end,
  }},
  {name = "webRequest", k = {
    inFrame = true,
    setup = function(c)
      c.behaviour = GameLua.BaseLuaBehaviour.Bind(c.self, {})
    end,
    raise = function(c)
      if Object.IsNull(c.behaviour) then return end
      c.request = Engine.WebRequest.Get("file://" .. webFile)
      c.behaviour:StartCoroutine(function()
        coroutine.yield(c.request:SendWebRequest())
        c.handler()
      end)
    end,
    destroySender = function(c) c.request:Dispose() end,
    senderGone = function(c) return c.request.isDone end,
    add = function(c, fn)
      local request = Engine.WebRequest.Get("file://" .. webFile)
      c.behaviour:StartCoroutine(function() coroutine.yield(request:SendWebRequest()) fn() end)
    end,
    listNext = true,
    skip = {removeHandler = "a download has no handler list: the routine awaiting it is the handler (see routine)"},
  }},
  {name = "ads", k = {
    inFrame = true,
    setup = function(c)
      Player.setAds({})  -- every load fills at once, shows close at once
      ADHandler = {isADEnabled = function() return true end, onRewardVideoClosed = function() c.handler() end}
      c.adsObject = Engine.SceneObject("Ads")
      c.objects[#c.objects + 1] = c.adsObject
      c.ads = c.adsObject:AddComponent(AdManager)
      c.adsObject:AddComponent(MainThreadDispatcher)
      c.sender = c.ads
    end,
    warm = 3,  -- the first rewarded video loads
    raise = function(c)
      if Object.IsNull(c.ads) then return end
      t.eq(c.ads:IsRewardAdLoaded(), true, "a rewarded video loaded before the show")
      c.ads:ShowRewardVideo()
    end,
    add = function(c, fn) c.ads.mLuaOnRewardVideoClosed = function() fn() end end,
    addReplaces = true,
    listNext = true,
    remove = function(c) c.ads.mLuaOnRewardVideoClosed = nil end,
  }},
  {name = "coinFly", k = {
    inFrame = true,
    frames = 100,  -- the done action comes 1.5 s after the call
    setup = function(c)
      c.coins = child("Coins", c.parent):AddComponent(CoinFly)
      c.sender = c.coins
    end,
    raise = function(c)
      if Object.IsNull(c.coins) then return end
      c.coins:Fly(V3(0, 0, 0), V3(100, 0, 0), 6, c.handler)
    end,
    add = function(c, fn) c.coins:Fly(V3(0, 0, 0), V3(100, 0, 0), 6, fn) end,
    listNext = true,
    skip = {removeHandler = "a fly's done action is one call: nothing to withdraw"},
  }},
  {name = "attractorDone", skip = "ParticleAttractor calls nothing back when its particles arrive"},
}

-- The actions. run acts from inside the handler, seen records what it observed at once
-- (errors inside a handler would only be logged), check asserts once the frames are done.
local actions = {
  {name = "destroySelfNow",
   run = function(c) Object.DestroyImmediate(c.self) end,
   seen = function(c) return {selfNull = Object.IsNull(c.self)} end,
   check = function(c, s)
     -- From self's own OnDestroy the call does nothing: the destruction already runs.
     if not c.k.selfGoes then t.eq(s.selfNull, true, "self is null right after DestroyImmediate") end
     t.eq(Object.IsNull(c.self), true, "self stays destroyed")
     t.eq(Object.IsNull(c.sibling), false, "the sibling lives")
   end},
  {name = "destroySelfLater",
   run = function(c) Object.Destroy(c.self) end,
   seen = function(c) return {selfNull = Object.IsNull(c.self)} end,
   check = function(c, s)
     if not c.k.selfGoes then t.eq(s.selfNull, false, "self lives until the frame's end") end
     t.eq(Object.IsNull(c.self), true, "self is destroyed after the frame")
     t.eq(Object.IsNull(c.sibling), false, "the sibling lives")
   end},
  {name = "destroySender",
   run = function(c)
     if c.k.destroySender then c.k.destroySender(c) else Object.DestroyImmediate(c.sender) end
   end,
   seen = function(c)
     if c.k.senderGone then return {gone = c.k.senderGone(c)} end
     return {gone = Object.IsNull(c.sender)}
   end,
   check = function(c, s)
     if not (c.k.selfGoes and c.sender == c.behaviour) then t.eq(s.gone, true, "the sender is gone right after") end
     if c.k.senderGone then t.eq(c.k.senderGone(c), true, "the sender stays gone") else
       t.eq(Object.IsNull(c.sender), true, "the sender stays destroyed") end
     if not c.k.selfGoes and c.sender ~= c.self then t.eq(Object.IsNull(c.self), false, "self lives") end
   end},
  {name = "destroyParent",
   run = function(c) Object.DestroyImmediate(c.parent) end,
   seen = function(c) return {parentNull = Object.IsNull(c.parent), selfNull = Object.IsNull(c.self)} end,
   check = function(c, s)
     t.eq(s.parentNull, true, "the parent is null right after")
     if not c.k.selfGoes then t.eq(s.selfNull, true, "self is null right after, with its parent") end
     t.eq(Object.IsNull(c.self), true, "self went with its parent")
     t.eq(Object.IsNull(c.sibling), true, "the sibling went with its parent")
     t.eq(c.destroyed.sibling, 1, "the sibling saw OnDestroy once")
   end},
  {name = "destroySibling",
   run = function(c) Object.DestroyImmediate(c.sibling) end,
   seen = function(c) return {siblingNull = Object.IsNull(c.sibling)} end,
   check = function(c, s)
     t.eq(s.siblingNull, true, "the sibling is null right after")
     t.eq(c.destroyed.sibling, 1, "the sibling saw OnDestroy once")
     t.eq(Object.IsNull(c.parent), false, "the parent lives")
     if not c.k.selfGoes then t.eq(Object.IsNull(c.self), false, "self lives") end
   end},
  {name = "deactivateSelf",
   run = function(c) c.self:SetActive(false) end,
   seen = function(c) return {active = not Object.IsNull(c.self) and c.self.activeInHierarchy, calls = c.calls} end,
   check = function(c, s)
     t.eq(s.active, false, "self is inactive right after")
     if c.k.quietWhenInactive then t.eq(c.calls, s.calls, "nothing runs on the inactive self") end
     if not Object.IsNull(c.self) then t.eq(c.self.activeInHierarchy, false, "self stays inactive") end
     t.eq(c.sibling.activeInHierarchy, true, "the sibling stays active")
   end},
  {name = "addHandler", raisesTwice = true,
   run = function(c)
     c.k.add(c, function()
       c.added = c.added + 1
       c.addedFirstFrame = c.addedFirstFrame or Engine.Time.frameCount
     end)
   end,
   seen = function(c) return {added = c.added} end,
   check = function(c, s)
     t.eq(s.added, 0, "the added handler did not run in the raise that added it")
     t.eq(c.added > 0, true, "the added handler runs from the next raise")
     if c.k.listNext then
       t.eq(c.addedFirstFrame > c.actionFrame, true, "the added handler first ran in a later frame")
     end
     if c.k.addReplaces then t.eq(c.calls, 1, "the replaced handler is not called again") end
   end},
  {name = "removeHandler", raisesTwice = true,
   run = function(c) c.k.remove(c) end,
   seen = function(c) return {calls = c.calls} end,
   check = function(c, s) t.eq(c.calls, s.calls, "the removed handler is not called again") end},
  {name = "raiseAgain",
   run = function(c) if c.k.again then c.k.again(c) else nestedStep(c) end end,
   seen = function() return {} end,
   check = function(c)
     if not c.k.again and c.k.inFrame then
       t.eq(tostring(c.nested):find("inside a frame", 1, true) ~= nil, true,
            "a nested frame is refused (" .. tostring(c.nested) .. ")")
     end
   end},
}

local function skipReason(kind, action)
  if kind.skip then return kind.skip end
  local k = kind.k
  if k.skip and k.skip[action.name] then return k.skip[action.name] end
  if action.name == "addHandler" and not k.add then return "no way to add a handler" end
  if action.name == "removeHandler" and not k.remove then return "no way to remove a handler" end
  return nil
end

local function runCase(kind, action, c)
  local k = kind.k
  c.parent = Engine.SceneObject("Parent")
  c.self = child("Self", c.parent)
  c.sibling = child("Sibling", c.parent)
  c.bystander = Engine.SceneObject("Bystander")
  c.objects[#c.objects + 1] = c.parent
  c.objects[#c.objects + 1] = c.bystander
  local siblingCount = counter(c, c.sibling, "sibling")
  local bystanderCount = counter(c, c.bystander, "bystander")
  c.handler = function()
    c.calls = c.calls + 1
    if c.calls > 1 or c.acting then return end
    c.acting = true
    c.actionFrame = Engine.Time.frameCount
    action.run(c)
    c.seen = action.seen(c)
    c.acting = false
  end
  Player.clearLog()
  k.setup(c)
  step(k.warm or 1)
  local start = frames
  local bystanderBefore = bystanderCount.n
  k.raise(c)
  step(k.frames or 3)
  t.eq(c.seen ~= nil, true, "the handler ran and acted (" .. c.calls .. " calls)")
  if action.raisesTwice then
    k.raise(c)
    step(k.frames or 3)
  end
  action.check(c, c.seen)
  t.eq(Object.IsNull(c.bystander), false, "the bystander lives")
  t.eq(bystanderCount.n - bystanderBefore, frames - start, "the bystander updated every frame")
  t.eq(c.destroyed.bystander, nil, "the bystander saw no OnDestroy")
  if not Object.IsNull(c.sibling) and c.sibling.activeInHierarchy then
    t.eq(siblingCount.n > 0, true, "the sibling keeps updating")
  end
  for key, n in pairs(c.destroyed) do t.eq(n, 1, key .. " saw OnDestroy once") end
  for _, line in ipairs(Player.log()) do
    if line.level == "error" then error("an error was logged: " .. line.text) end
  end
end

-- Runs one pair; what the case made goes afterwards, also when it failed.
local function run(kind, action)
  local c = {k = kind.k, calls = 0, added = 0, destroyed = {}, objects = {}}
  local ok, err = pcall(runCase, kind, action, c)
  for _, o in ipairs(c.objects) do
    if not Object.IsNull(o) then Object.DestroyImmediate(o) end
  end
  if kind.k.cleanup then kind.k.cleanup(c) end
  Player.step()
  Player.clearLog()
  return ok, err
end

local listing = onlyKind == "list"
local failures, ran, skipped = {}, 0, 0
for _, kind in ipairs(kinds) do
  if listing or not onlyKind or onlyKind == kind.name then
    for _, action in ipairs(actions) do
      if listing or not onlyAction or onlyAction == action.name then
        local reason = skipReason(kind, action)
        if listing then
          if not kind.skip then
            print(kind.name .. " " .. action.name .. (reason and ("  -- skip: " .. reason) or ""))
          elseif action == actions[1] then
            print(kind.name .. " *  -- skip: " .. kind.skip)
          end
        elseif reason then
          skipped = skipped + 1
        else
          ran = ran + 1
          local ok, err = run(kind, action)
          if not ok then failures[#failures + 1] = kind.name .. " " .. action.name .. ": " .. tostring(err) end
        end
      end
    end
  end
end
if listing then return end
os.remove(webFile)
for _, f in ipairs(failures) do print("FAIL " .. f) end
print(string.format("lifetime: %d cases, %d failed, %d skipped", ran, #failures, skipped))
if ran == 0 then error("no case matched " .. tostring(onlyKind) .. " " .. tostring(onlyAction)) end
if #failures > 0 then error(#failures .. " lifetime cases failed") end
