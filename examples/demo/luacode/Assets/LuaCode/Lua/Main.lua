-- The demo game: a lobby, a flat 5 x 3 machine and a 3-reel drum, played on a
-- fixed timetable so a headless run on the virtual clock draws the same frames
-- every time. Everything goes through the host's bindings, as a game's scripts do.
Main = {}
ADHandler = {}
-- The machine components bind to this table when they are created; the flat
-- machine's maths (records in Resources/FlatMachine) lives in its own module.
SlotsGameLua = {}
local FlatMaths = require 'Lua.FlatMaths'
SlotsGameLua.onSimulationFunc = FlatMaths.simulate

-- The timetable, in seconds of game time.
local LOBBY_UNTIL = 2.0
local FLAT_UNTIL = 12.0
local DEMO_LENGTH = 18.0
Main.length = DEMO_LENGTH

local SYMBOLS = { "seven", "cherry", "bar", "bell", "diamond", "wild" }
local REELS, ROWS = 5, 3
local STEP = 170          -- symbol pitch in world units
local SPIN_SPEED = 2400   -- world units per second
local SPIN_EVERY = 2.5
-- The drum's shadow plane: its distance from the world's origin along each symbol's facing (the drum's face
-- at the window's centre is 100 from it).
local DRUM_SHADOW_PLANE = 240

local V3 = Engine.Vector3

-- The one place a rolling number is drawn: changed digits roll into place.
local function setRollingText(beat, value)
  beat:UpdateText(math.floor(value + 0.5))
end

local function pick()
  return SYMBOLS[Engine.Random.Range(1, #SYMBOLS + 1)]
end

local function child(parent, name, x, y)
  local go = Engine.SceneObject(name)
  go.transform:SetParent(parent.transform, false)
  go.transform.localPosition = V3(x or 0, y or 0, 0)
  return go
end

local function label(parent, name, x, y, size, color)
  local go = child(parent, name, x, y)
  local text = go:AddComponent(Engine.SdfText)
  text.fontSize = size
  text.color = color or Engine.Color(1, 1, 1, 1)
  text.alignment = Engine.TextAlignmentOptions.Center
  text.rectTransform.sizeDelta = Engine.Vector2(900, size * 1.4)
  return text
end

-- A balance on the distance-field text, its digits rolling as they change.
local function balanceText(parent, name, x, y, size, color)
  local text = label(parent, name, x, y, size, color)
  local beat = text.gameObject:AddComponent(TextBeat.SdfTextBeat)
  beat.fAniHeight = size
  return beat
end

-- A win amount on the glyph-table text mesh, shrunk to fit its box.
local function winText(parent, name, x, y, size, color)
  local go = child(parent, name, x, y)
  local mesh = go:AddComponent(CustomerTextMesh)
  mesh.m_Font = Engine.Font.default
  mesh.color = color
  mesh.m_AutoSize = true
  mesh.m_AutoSizeMaxWidth = 360
  -- Sizes scale the font's pixels: its glyphs are looked up at fontSize.
  local scale = size / mesh.m_Font.fontSize
  mesh.m_AutoSizeMaxSize = scale
  mesh.characterSize = scale
  return go:AddComponent(TextBeat.CustomerTextMeshBeat)
end

local function sprite(parent, name, art, x, y, order)
  local go = child(parent, name, x, y)
  local r = go:AddComponent(Engine.SpriteRenderer)
  r.sprite = Main.storage:GetSprite(art)
  r.sortingOrder = order or 0
  return go, r
end

function Main:init()
  Engine.Random.InitState(7)
  self.storage = BootBehaviour.instance.gameObject:GetComponent(SpriteStorage)
  self.balance = 1000
  self.shownBalance = 1000
  self.root = Engine.SceneObject("Demo")
  self:services()
  self:buildLobby()
  self:buildFlat()
  self:buildDrum()
  self:show("lobby")
  self:sparks()
  GameLua.BaseUpdateLuaBehaviour.Bind(self.root, self)
  print("demo: Main.init built the lobby and two machines")
end

-- Ads through the boot component's AdManager; the odds with no server answering come from the package's copy.
function Main:services()
  local holder = child(self.root, "Services")
  holder:SetActive(false)
  self.odds = holder:AddComponent(OddsManager)
  holder:SetActive(true)
  self.odds:FetchOdd("flat.json")
end

function ADHandler:isADEnabled() return true end
-- The button lights when a video is ready; the demo's player taps it at once, once, unless the
-- preference "demo.autoplay" is 0: then a person (or a test) taps it.
function ADHandler:onRewardVideoLoaded()
  if Main.screen == "lobby" and not Main.pressed and Engine.Preferences.GetInt("demo.autoplay", 1) ~= 0 then
    Main.pressed = true
    Main:pressReward()
  end
end
function ADHandler:onRewardVideoRewarded()
  Main.balance = Main.balance + 250
  print("demo: reward video rewarded, balance " .. Main.balance)
end
function ADHandler:onRewardVideoClosed() print("demo: reward video closed") end
function ADHandler:onRewardVideoFailedToLoad() print("demo: no reward video") end

-- The lobby: two machine cards, the balance, and the reward button.
function Main:buildLobby()
  local lobby = child(self.root, "Lobby")
  self.lobby = lobby
  label(lobby, "Title", 0, 380, 90, Engine.Color(1, 0.85, 0.3, 1)).text = "REELWICK"
  for i, card in ipairs({ { "Flat 5x3", "seven" }, { "Drum 3", "diamond" } }) do
    local x = (i - 1.5) * 520
    local frame = sprite(lobby, "Card" .. i, "reel", x, 20, 1)
    frame.transform.localScale = V3(2, 0.7, 1)
    sprite(lobby, "CardSymbol" .. i, card[2], x, 40, 2)
    label(lobby, "CardName" .. i, x, -110, 48).text = card[1]
  end
  local button = sprite(lobby, "RewardButton", "button", 0, -330, 3)
  label(button, "RewardLabel", 0, 60, 36).text = "+250 for a video"
  -- Clicked or touched: the pointer's release over the button's box presses it.
  button:AddComponent(Engine.BoxCollider).size = Engine.Vector3(260, 80, 1)
  GameLua.MouseBehaviour.Bind(button, { onMouseUpAsButton = function()
    Main.pressed = true
    Main:pressReward()
  end })
  self.lobbyBalance = balanceText(lobby, "LobbyBalance", 0, -230, 56)
  setRollingText(self.lobbyBalance, self.balance)
end

-- The reward button's press.
function Main:pressReward()
  print("demo: reward button pressed, video loaded: " .. tostring(AdManager.instance:IsRewardAdLoaded()))
  AdManager.instance:ShowRewardVideo()
end

function Main:buildFlat()
  -- The machine and its records (symbols, weights, rewards, pay lines, bets) come from its prefab.
  local flat = Engine.Object.Instantiate(Engine.Resources.Load("FlatMachine"))
  flat.name = "FlatMachine"
  flat.transform:SetParent(self.root.transform, false)
  self.flat = flat
  local game = flat:GetComponent(Reelwick.SlotsGame)
  game.m_fSymbolHeight = STEP
  self.game = game
  self.maths = FlatMaths.model(game, game.m_enumReturnRateType)
  self.window = {}
  for r = 1, REELS do self.window[r] = {} end
  self.hits = FlatMaths.newHits(self.maths)
  -- Pay lines in their colours; rows 1 top to 3 bottom.
  self.lines = {}
  for l, rows in ipairs(self.maths.lines) do
    self.lines[l] = { rows = rows, color = game.Lines[l - 1].color }
  end

  -- The window every symbol is clipped to.
  local window = child(flat, "ReelWindow", 0, -20)
  local maskRenderer = window:AddComponent(Engine.SpriteRenderer)
  maskRenderer.sprite = self.storage:GetSprite("glow")
  maskRenderer.enabled = false
  window.transform.localScale = V3(1150 / 64, ROWS * STEP / 64, 1)
  local group = window:AddComponent(CustomerRectMaskGroup)
  group.m_SpriteMask = maskRenderer
  local strip = child(flat, "Reels", 0, -20)

  self.reels = {}
  for r = 1, REELS do
    local x = (r - 3) * 230
    local frame = sprite(strip, "ReelFrame" .. r, "reel", x, 0, 0)
    frame.transform.localScale = V3(1, ROWS * STEP / 500, 1)
    local reel = { cells = {}, offset = 0, spinning = false, x = x, result = {} }
    -- One spare cell above and one below: they show cut by the window edge.
    for i = 1, ROWS + 2 do
      local name = pick()
      local go, renderer = sprite(strip, "Cell" .. r .. "_" .. i, name, x, 0, 1)
      local masked = go:AddComponent(CustomerSpriteMasked)
      masked.ValidParentMaskGroup = false
      masked:SetGroupMask(group)
      group:AddMaskChild(masked)
      reel.cells[i] = { go = go, renderer = renderer, masked = masked, name = name }
    end
    self.reels[r] = reel
    self:layout(reel)
  end
  group:UpdateAllMaskChild()

  -- The line drawn across a win, recoloured per line.
  local lineGo = child(flat, "WinLine")
  local line = lineGo:AddComponent(Engine.LineRenderer)
  line.positionCount = REELS
  line.startWidth = 10
  line.endWidth = 10
  line.useWorldSpace = true
  line.sortingOrder = 4
  line.enabled = false
  game.m_CurWinLine = line
  game.m_goCurWinLine = lineGo

  -- Highlights behind the three rows of the first reel, blinking on a win.
  local hl = child(flat, "Highlights")
  hl:SetActive(false)
  local effect = hl:AddComponent(HighLightEffect)
  local renderers = {}
  for row = 1, 3 do
    local _, renderer = sprite(hl, "Highlight" .. row, "glow", -460, -20 + (2 - row) * STEP, 2)
    renderer.transform.localScale = V3(4, 3, 1)
    renderer.color = Engine.Color(1, 0.9, 0.4, 0.8)
    renderers[row] = renderer
  end
  effect.m_HighlightSpriteRender1 = renderers[1]
  effect.m_HighlightSpriteRender2 = renderers[2]
  effect.m_HighlightSpriteRender3 = renderers[3]
  hl:SetActive(true)
  self.highlight = effect

  -- The balance and win, and the canvas the coins and lights fly on.
  local canvasGo = child(flat, "Hud")
  local canvas = canvasGo:AddComponent(Engine.Canvas)
  canvas.renderMode = Engine.RenderMode.WorldSpace
  self.balanceText = balanceText(flat, "Balance", -560, -470, 56, Engine.Color(1, 0.9, 0.5, 1))
  self.winText = winText(flat, "Win", 560, -470, 56, Engine.Color(0.5, 1, 0.6, 1))
  setRollingText(self.balanceText, self.balance)
  setRollingText(self.winText, 0)

  local lights = child(canvasGo, "Lights")
  for i = 1, 6 do
    local bulb = child(lights, "Bulb" .. i, (i - 3.5) * 200, 400)
    local image = bulb:AddComponent(Engine.Image)
    image.sprite = self.storage:GetSprite("glow")
    image.color = Engine.Color(1, 0.8, 0.3, 1)
    bulb.transform.sizeDelta = Engine.Vector2(90, 90)
  end
  lights:SetActive(false)
  lights:AddComponent(LightEffect)
  lights:SetActive(true)

  local coins = child(canvasGo, "Coins")
  coins:SetActive(false)
  local fly = coins:AddComponent(CoinFly)
  fly.m_coinCount = 12
  fly.m_frameTime = 0.08
  fly.coinFlipSprites = { self.storage:GetSprite("coin"), self.storage:GetSprite("coin_edge") }
  coins:SetActive(true)
  self.coins = fly

  self:buildBanner(flat)

  -- A skeleton star beside the win, played by a SpineEffect.
  local template = Engine.Resources.Load("WinStar")
  if template then
    local star = Engine.Object.Instantiate(template)
    star.transform:SetParent(flat.transform, false)
    star.transform.localPosition = V3(680, 250, 0)
    local skeleton = star:GetComponent(Engine.SkeletonAnimation)
    skeleton.timeScale = 0
    local effectGo = child(flat, "StarEffect")
    effectGo:SetActive(false)
    local spine = effectGo:AddComponent(SpineEffect)
    spine.m_SpineAnimation1 = skeleton
    effectGo:SetActive(true)
    self.spine = spine
    self.starSkeleton = skeleton
  else
    print("demo: no WinStar template")
  end
  self.nextSpin = LOBBY_UNTIL + 0.2
  self.spins = 0
  flat:SetActive(false)
end

function Main:setSymbol(cell, name)
  cell.name = name
  cell.renderer.sprite = self.storage:GetSprite(name)
end

-- Places the cells of a reel for its scroll offset, wrapping round the strip.
function Main:layout(reel)
  local count = #reel.cells
  for i, cell in ipairs(reel.cells) do
    local y = (2 - i) * STEP + (reel.offset % STEP)
    if y > 2 * STEP then y = y - count * STEP end
    cell.go.transform.localPosition = V3(reel.x, y, 0)
  end
end

-- A banner that lights up on a win: an ElementController fading in a gold plate whose
-- edges brighten (the element's own image) and blinking "BIG WIN" over it.
function Main:buildBanner(flat)
  local canvas = child(flat, "WinCanvas")
  canvas:AddComponent(Engine.Canvas).renderMode = Engine.RenderMode.WorldSpace
  local element = child(canvas, "WinBanner", 0, 330)
  local plate = element:AddComponent(Engine.Image)
  element.transform.sizeDelta = Engine.Vector2(1150, 76)
  -- Unlit until the first win: the controller fades the plate out from its colour's
  -- alpha, which the first win raises.
  plate.color = Engine.Color(1, 0.72, 0.16, 0)
  plate.material = Engine.Material(Engine.Shader.Find("Customer/ElementController"))
  local titleGo = child(element, "Title")
  local title = titleGo:AddComponent(Engine.SdfTextUI)
  title.text = "BIG WIN"
  title.fontSize = 60
  title.color = Engine.Color(0.32, 0.04, 0.42, 0)
  title.alignment = Engine.TextAlignmentOptions.Center
  titleGo.transform.sizeDelta = Engine.Vector2(1150, 76)
  self.bannerElement = element
  self.bannerTitle = title
  self.bannerPlate = plate
end

-- The banner's controller is set up when the machine first shows: its first frame
-- (which starts the presentation, stopped again at once while nothing shows) then
-- comes long before a win, so a win only plays it.
function Main:armWinBanner()
  if self.banner then return end
  self.banner = self.bannerElement:AddComponent(ElementController)
  self.banner.mHighlightGraphic = self.bannerTitle
  self.banner.mOutAlphaGraphic = self.bannerPlate
  self.bannerArmed = true
end

function Main:updateWinBanner()
  if self.bannerArmed and self.banner.mActiveAnimation then
    self.banner:StopActiveAnimation()
    self.bannerArmed = false
  end
  if self.bannerDue then
    self.bannerDue = false
    if not self.bannerLit then
      self.bannerPlate.color = Engine.Color(1, 0.72, 0.16, 1)
      self.bannerLit = true
    end
    self.banner:PlayActiveAnimation()
  end
end

-- The banner lights on the frame after the line shows.
function Main:showWinBanner()
  self.bannerDue = true
end

-- The drum: three reels bent on a cylinder by the theme, cut to their band and shaded toward its edges.
function Main:buildDrum()
  local drum = child(self.root, "DrumMachine")
  -- The bent symbols stand a radius nearer the camera than the drum: it sits deep enough to keep them in front of it.
  drum.transform.localPosition = V3(0, 0, 400)
  self.drum = drum
  -- The markers the theme reads the window from.
  local ruler = child(drum, "Ruler")
  -- Five rows of 180 make the strip round the drum; the band shows the middle three.
  for name, pos in pairs({ TOP = { 0, 450 }, BOTTOM = { 0, -450 }, LEFT = { -330, 0 }, RIGHT = { 330, 0 } }) do
    child(ruler, name, pos[1], pos[2])
  end
  -- The symbol template: the theme bends its "CurvePos" child onto the drum.
  local template = Engine.SceneObject("DrumSymbol")
  template:SetActive(false)
  local curvePos = child(template, "CurvePos")
  curvePos:AddComponent(Engine.MeshFilter)
  curvePos:AddComponent(Engine.MeshRenderer)
  local item = curvePos:AddComponent(CurveItem)
  item.m_size = Engine.Vector2(160, 160)
  item.m_mainSprite = self.storage:GetSprite("seven")
  item.m_sortingOrder = 1
  -- Behind the symbol, its cell: a plate of the drum's unlit symbol shader, which the shadow component turns
  -- into plate and projected shadow. The shader cuts it at the window's edges itself.
  local plateSprite = self.storage:GetSprite("plate")
  local plateMaterial = Engine.Material(Engine.Shader.Find("Customer/Theme/Zantoro/CustomerUnlitTexture"))
  plateMaterial.mainTexture = plateSprite.texture
  local plate = child(curvePos, "Plate"):AddComponent(Engine.SpriteRenderer)
  plate.sprite = plateSprite
  plate.sharedMaterial = plateMaterial
  plate.sortingOrder = 0
  self.plateMaterial = plateMaterial

  local band = child(drum, "Band")
  local group = band:AddComponent(CurveGroup)
  -- The theme does the bending; the band only cuts to the window, so its own curve is flat.
  group.m_curveRadius = 100000
  group.m_areaSize = Engine.Vector2(660, 540)
  -- The theme clears its own object's children when it lays out, so it gets an object of its own.
  local theme = child(band, "Reels"):AddComponent(Reelwick.ThemeReal3D)
  theme.goRuler = ruler
  theme.nReelCount = 3
  theme.nRowCount = 5
  theme.fRadius = 300
  theme.bRealTimeCurve = true
  theme.mSymbolPrefab = template
  self.theme = theme
  self.drumTemplate = template
  -- The window's edges in the world, where the plates stop as the band's cut stops the symbols.
  local up, down = band.transform:TransformPoint(V3(0, 270, 0)), band.transform:TransformPoint(V3(0, -270, 0))
  plateMaterial:SetVector("_WorldPosMaskPosUp", Engine.Vector4(up.x, up.y, up.z, 1))
  plateMaterial:SetVector("_WorldPosMaskPosDown", Engine.Vector4(down.x, down.y, down.z, 1))

  -- The shade over the band: a mask whose alpha darkens the symbols toward the drum's top and bottom.
  local shadeGo = child(band, "Shade")
  shadeGo:SetActive(false)
  shadeGo:AddComponent(Engine.MeshFilter)
  shadeGo:AddComponent(Engine.MeshRenderer)
  local shadeItem = shadeGo:AddComponent(CurveItem)
  shadeItem.m_size = Engine.Vector2(660, 540)
  shadeItem.m_mainSprite = self.storage:GetSprite("shade")
  local mask = shadeGo:AddComponent(CurveAlphaMask)
  mask.m_selfItem = shadeItem
  shadeGo:SetActive(true)
  self.drumMask = mask
  self.drumTime = 0
  drum:SetActive(false)
end

-- Built when the drum is first shown, so its symbols register with the shade.
function Main:layDrum()
  if self.drumReady then return end
  self.drumReady = true
  -- Art per row, picked by the seeded generator.
  self.theme:SetPosition()
  self.drumSymbols = {}
  local reels = self.theme.gameObject.transform
  for i = 0, reels.childCount - 1 do
    local reel = reels:GetChild(i)
    if string.sub(reel.gameObject.name, 1, 4) == "Reel" then
      for j = 0, reel.childCount - 1 do
        local symbol = reel:GetChild(j).gameObject
        -- Copies of the hidden template start hidden.
        symbol:SetActive(true)
        local item = symbol.transform:Find("CurvePos").gameObject:GetComponent(CurveItem)
        item.m_mainSprite = self.storage:GetSprite(pick())
        item:Build()
        self.drumMask:AddCurveChild(item)
        local shadow = symbol:AddComponent(ThemeReal3DCustomerShadow)
        -- The shadow plane lies behind the drum's face, the shadow dark enough to see on the plates below.
        shadow.fDistance = DRUM_SHADOW_PLANE
        shadow._ShadowFalloff = 0.002
        shadow._ShadowFadeParams = Engine.Vector4(500, 0, 0.6, 0)
        table.insert(self.drumSymbols, { go = symbol, y = symbol.transform.localPosition.y, reel = i })
      end
    end
  end
  self.theme:RealTimeUpdateCurve()
end

function Main:show(which)
  self.lobby:SetActive(which == "lobby")
  self.flat:SetActive(which == "flat")
  self.drum:SetActive(which == "drum")
  if which == "flat" then self:armWinBanner() end
  if which == "drum" then self:layDrum() end
  self.screen = which
  print("demo: showing " .. which)
end

function Main:spin()
  if self.banner then self.banner:StopActiveAnimation() end
  self.highlight:StopActiveAnimation()
  if self.spine then self.spine:StopActiveAnimation() end
  self.game.m_CurWinLine.enabled = false
  self.spins = self.spins + 1
  local m = self.maths
  self.balance = self.balance - m.bet
  self.game.InSpin = true
  -- The result is drawn now, by the spin the simulation runs; the reels then land on it.
  self.win = FlatMaths.spin(m, self.window, self.hits) * m.lineBet
  local now = Engine.Time.time
  for r, reel in ipairs(self.reels) do
    reel.spinning = true
    reel.stopAt = now + 0.6 + r * 0.2
    for row = 1, ROWS do reel.result[row] = m.names[self.window[r][row]] end
  end
  print("demo: spin " .. self.spins)
end

function Main:updateFlat(dt, now)
  if now >= self.nextSpin and now < FLAT_UNTIL - 1.5 then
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
        local cell = reel.cells[(math.floor(reel.offset / STEP) % #reel.cells) + 1]
        self:setSymbol(cell, pick())
      end
      if now >= reel.stopAt then
        reel.offset = math.floor(reel.offset / STEP + 0.5) * STEP
        reel.spinning = false
        self:layout(reel)
        for row = 1, ROWS do self:setSymbol(self:cellAt(reel, row), reel.result[row]) end
        stopped = stopped + 1
      end
      self:layout(reel)
    end
  end
  if stopped > 0 and self:allStopped() then
    self.game.InSpin = false
    self:checkWin()
  end
end

function Main:allStopped()
  for _, reel in ipairs(self.reels) do
    if reel.spinning then return false end
  end
  return true
end

-- The cell of a reel on a row (1 top, 2 middle, 3 bottom).
function Main:cellAt(reel, row)
  local want = (2 - row) * STEP
  for _, cell in ipairs(reel.cells) do
    if math.abs(cell.go.transform.localPosition.y - want) < 1 then return cell end
  end
end

-- The spin's best line is shown; the balance takes the whole win.
function Main:checkWin()
  local best
  for i = 1, self.hits.count do
    local hit = self.hits[i]
    if not best or hit.pay > best.pay then best = hit end
  end
  if best then
    self:presentWin(best.line, self.lines[best.line], self.maths.names[best.symbol], best.run, self.win)
  end
end

function Main:presentWin(index, line, name, run, win)
  print("demo: line " .. index .. ": " .. run .. " x " .. name .. ", the spin wins " .. win)
  local renderer = self.game.m_CurWinLine
  renderer.startColor = line.color
  renderer.endColor = line.color
  for r = 1, REELS do
    local cell = self:cellAt(self.reels[r], line.rows[r])
    renderer:SetPosition(r - 1, cell.go.transform.position)
    if r <= run then
      Engine.Tween.Scale(cell.go, V3(1.2, 1.2, 1), 0.25):SetLoopPingPong(2)
    end
  end
  renderer.enabled = true
  self.highlight:PlayHighLightAnimation(line.rows[1] - 1)
  if self.spine then
    self.starSkeleton.timeScale = 1
    self.spine:PlayActiveAnimation()
  end
  self:showWinBanner()
  -- Coins fly from the line's first symbol to the balance; the texts roll meanwhile.
  local from = self:cellAt(self.reels[1], line.rows[1]).go.transform.position
  self.coins:Fly(from, self.balanceText.transform.position, CoinFlyCount.Few, function()
    print("demo: coins landed")
  end)
  self.balance = self.balance + win
  self.roll = { from = 0, to = win, start = Engine.Time.time, length = 1.2 }
end

-- The rolling texts: the win counts up while the balance follows.
function Main:updateTexts(now)
  local target = self.balance
  if self.shownBalance ~= target then
    local step = math.max(1, math.abs(target - self.shownBalance) * 0.08)
    if self.shownBalance < target then
      self.shownBalance = math.min(target, self.shownBalance + step)
    else
      self.shownBalance = math.max(target, self.shownBalance - step)
    end
    setRollingText(self.balanceText, self.shownBalance)
    setRollingText(self.lobbyBalance, self.shownBalance)
  end
  local roll = self.roll
  if roll then
    local t = math.min(1, (now - roll.start) / roll.length)
    setRollingText(self.winText, roll.from + (roll.to - roll.from) * t)
    if t >= 1 then self.roll = nil end
  end
end

-- The drum turns for two seconds every three and settles on a whole row.
function Main:updateDrum(dt, now)
  self.drumTime = self.drumTime + dt
  local phase = self.drumTime % 3
  if phase > 2.2 then return end
  local pitch = 180
  local strip = pitch * 5
  for _, s in ipairs(self.drumSymbols) do
    local stopAt = 1.2 + s.reel * 0.4
    local travel
    if phase < stopAt then
      travel = 900 * phase
    else
      travel = math.floor(900 * stopAt / pitch + 0.5) * pitch
    end
    local y = (s.y - travel) % strip
    if y > strip / 2 then y = y - strip end
    local p = s.go.transform.localPosition
    s.go.transform.localPosition = V3(p.x, y, p.z)
  end
  self.theme:RealTimeUpdateCurve()
end

function Main:update(dt)
  local now = Engine.Time.time
  if self.screen == "lobby" then
    if now >= LOBBY_UNTIL then self:show("flat") end
  elseif self.screen == "flat" then
    self:updateWinBanner()
    self:updateFlat(dt, now)
    if now >= FLAT_UNTIL then self:show("drum") end
  elseif self.screen == "drum" then
    self:updateDrum(dt, now)
  end
  self:updateTexts(now)
end

-- Sparks in the top-right corner on every screen, cut to a rectangle by their bound material.
function Main:sparks()
  -- A rectangle in world units; the image only gives the object its rect transform.
  local area = child(self.root, "SparkArea", 750, 375)
  area:AddComponent(Engine.Image).enabled = false
  area.transform.sizeDelta = Engine.Vector2(300, 250)
  local fx = child(self.root, "Sparks", 750, 375)
  fx:SetActive(false)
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
