-- The demo machine: five reels of three rows that spin, stop one after another,
-- and pulse the symbols of a winning middle row. Everything here goes through
-- the host's bindings, as a game's scripts do.
Main = {}
ADHandler = {}

function ADHandler:isADEnabled()
  return false
end

local SYMBOLS = { "seven", "cherry", "bar", "bell", "diamond", "wild" }
local REELS, ROWS = 5, 3
local STEP = 170          -- symbol pitch in world units
local SPIN_SPEED = 2400   -- world units per second
local SPIN_EVERY = 3.0    -- seconds between spins

local function pick()
  return SYMBOLS[Engine.Random.Range(1, #SYMBOLS + 1)]
end

function Main:init()
  Engine.Random.InitState(7)
  self.storage = BootBehaviour.instance.gameObject:GetComponent(SpriteStorage)
  self.machine = Engine.SceneObject("Machine")
  self.reels = {}
  for r = 1, REELS do
    local window = Engine.SceneObject("Reel" .. r)
    window.transform:SetParent(self.machine.transform, false)
    window.transform.localPosition = Engine.Vector3((r - 3) * 230, -20, 0)
    local frame = window:AddComponent(Engine.SpriteRenderer)
    frame.sprite = self.storage:GetSprite("reel")
    local reel = { window = window, cells = {}, offset = 0, spinning = false }
    -- One spare cell above the window wraps round as the reel turns.
    for i = 1, ROWS + 1 do
      local cell = Engine.SceneObject("Cell" .. i)
      cell.transform:SetParent(window.transform, false)
      local renderer = cell:AddComponent(Engine.SpriteRenderer)
      renderer.sortingOrder = 1
      reel.cells[i] = { go = cell, renderer = renderer, name = pick() }
      renderer.sprite = self.storage:GetSprite(reel.cells[i].name)
    end
    self.reels[r] = reel
    self:layout(reel)
  end
  self.nextSpin = 0.2
  self.spins = 0
  GameLua.BaseUpdateLuaBehaviour.Bind(self.machine, self)
  self:sparks()
  print("demo: Main.init built " .. REELS .. " reels")
end

-- Places the cells of a reel for its scroll offset; cells outside the window are hidden.
function Main:layout(reel)
  for i, cell in ipairs(reel.cells) do
    local y = (2 - i) * STEP + (reel.offset % STEP)
    if y > 1.5 * STEP then y = y - (ROWS + 1) * STEP end
    cell.go.transform.localPosition = Engine.Vector3(0, y, 0)
    cell.renderer.enabled = math.abs(y) < 1.5 * STEP
  end
end

-- A banner across the top that lights up on a win: an ElementController
-- blinking a white frame and fading in an overlay drawn with the element
-- overlay shader, which brightens toward the banner's edges.
function Main:showWinBanner()
  if self.banner then
    self.banner:PlayActiveAnimation()
    return
  end
  local canvas = Engine.SceneObject("WinCanvas")
  canvas:AddComponent(Engine.Canvas).renderMode = Engine.RenderMode.WorldSpace
  local element = Engine.SceneObject("WinBanner")
  element.transform:SetParent(canvas.transform, false)
  local frame = element:AddComponent(Engine.Image)
  frame.color = Engine.Color(1, 1, 1, 0)
  element.transform.sizeDelta = Engine.Vector2(1170, 130)
  element.transform.position = Engine.Vector3(0, 440, 0)
  local overlayGo = Engine.SceneObject("Overlay")
  overlayGo.transform:SetParent(element.transform, false)
  local overlay = overlayGo:AddComponent(Engine.Image)
  overlayGo.transform.sizeDelta = Engine.Vector2(1150, 110)
  overlay.color = Engine.Color(1, 0.78, 0.2, 1)
  overlay.material = Engine.Material(Engine.Shader.Find("Customer/ElementController"))
  -- Added now, it starts its presentation on its first frame.
  self.banner = element:AddComponent(ElementController)
  self.banner.mHighlightGraphic = frame
  self.banner.mOutAlphaGraphic = overlay
end

function Main:spin()
  if self.banner then self.banner:StopActiveAnimation() end
  self.spins = self.spins + 1
  local now = Engine.Time.time
  for r, reel in ipairs(self.reels) do
    reel.spinning = true
    reel.stopAt = now + 0.6 + r * 0.25
  end
  print("demo: spin " .. self.spins)
end

function Main:update(dt)
  local now = Engine.Time.time
  if now >= self.nextSpin then
    self:spin()
    self.nextSpin = now + SPIN_EVERY
  end
  local stopped = 0
  for _, reel in ipairs(self.reels) do
    if reel.spinning then
      local before = math.floor(reel.offset / STEP)
      reel.offset = reel.offset + SPIN_SPEED * dt
      -- A cell that wrapped past the top gets a new symbol.
      if math.floor(reel.offset / STEP) ~= before then
        local cell = reel.cells[(math.floor(reel.offset / STEP) % (ROWS + 1)) + 1]
        cell.name = pick()
        cell.renderer.sprite = self.storage:GetSprite(cell.name)
      end
      if now >= reel.stopAt then
        reel.offset = math.floor(reel.offset / STEP + 0.5) * STEP
        reel.spinning = false
        stopped = stopped + 1
      end
      self:layout(reel)
    end
  end
  if stopped > 0 and self:allStopped() then self:checkWin() end
end

function Main:allStopped()
  for _, reel in ipairs(self.reels) do
    if reel.spinning then return false end
  end
  return true
end

-- The middle row: the cell nearest y = 0 of each reel.
function Main:middle(reel)
  for _, cell in ipairs(reel.cells) do
    if math.abs(cell.go.transform.localPosition.y) < 1 then return cell end
  end
end

function Main:checkWin()
  local first = self:middle(self.reels[1])
  local run = 1
  for r = 2, REELS do
    local cell = self:middle(self.reels[r])
    if cell.name == first.name or cell.name == "wild" then run = run + 1 else break end
  end
  if run >= 3 then
    print("demo: " .. run .. " x " .. first.name)
    for r = 1, run do
      local go = self:middle(self.reels[r]).go
      Engine.Tween.Scale(go, Engine.Vector3(1.25, 1.25, 1), 0.25):SetLoopPingPong(2)
    end
    self:showWinBanner()
  end
end

-- Sparks in the top-right corner, cut to a rectangle by their bound material.
function Main:sparks()
  -- A rectangle in world units; the image only gives the object its rect transform.
  local area = Engine.SceneObject("SparkArea")
  area:AddComponent(Engine.Image).enabled = false
  area.transform.position = Engine.Vector3(750, 375, 0)
  area.transform.sizeDelta = Engine.Vector2(300, 250)
  local fx = Engine.SceneObject("Sparks")
  fx:SetActive(false)
  fx.transform.position = Engine.Vector3(750, 375, 0)
  local ps = fx:AddComponent(Engine.ParticleSystem)
  ps.shapeType = Engine.ParticleSystemShapeType.Sphere
  ps.startSpeed = 220
  ps.startSize = 24
  ps.startLifetime = 1.5
  ps.emissionRate = 60
  ps.startColor = Engine.Color(1, 0.85, 0.3, 1)
  fx:AddComponent(Engine.ParticleSystemRenderer).sortingOrder = 5
  local bound = fx:AddComponent(ParticleBound)
  bound.m_originalMaterial = Engine.Material(Engine.Shader.Find("Customer/CustomerParticleBound"))
  bound.m_boundingRectTransform = area.transform
  fx:SetActive(true)
end

function Main:onApplicationPause(paused)
  print("demo: paused = " .. tostring(paused))
end
