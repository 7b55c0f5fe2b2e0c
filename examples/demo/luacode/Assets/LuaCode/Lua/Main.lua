-- The demo game: a lobby, a flat 5 x 3 machine and a 3-reel drum. A person plays it
-- with the mouse (the lobby's cards open the machines, SPIN, BET and LOBBY buttons);
-- with no one at the controls (headless runs, or the preference "demo.autoplay" = 1)
-- it presses its own buttons on a fixed timetable, so a run on the virtual clock
-- draws the same frames every time. Everything goes through the host's bindings,
-- as a game's scripts do.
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
-- Each winning line shows this long, alone, before the next (or the next spin).
local LINE_SECONDS = 2.5
-- A win of this many stakes or more also lights the BIG WIN banner.
local BIG_WIN_STAKES = 5
-- The drum's shadow plane: its distance from the world's origin along each symbol's facing (the drum's face
-- at the window's centre is 100 from it).
local DRUM_SHADOW_PLANE = 180

local V3 = Engine.Vector3
local V2 = Engine.Vector2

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

-- A label drawn above everything at `order` and below (sprites of the same layer sort by order).
local function label(parent, name, x, y, size, color, order)
  local go = child(parent, name, x, y)
  local text = go:AddComponent(Engine.SdfText)
  text.fontSize = size
  text.color = color or Engine.Color(1, 1, 1, 1)
  text.alignment = Engine.TextAlignmentOptions.Center
  text.rectTransform.sizeDelta = V2(900, size * 1.4)
  text.renderer.sortingOrder = order or 6
  return text
end

-- A distance-field outline and drop shadow on a text's own material.
local function outline(text, width, color)
  local m = text.fontMaterial
  m:SetFloat("_OutlineWidth", width)
  m:SetColor("_OutlineColor", color)
  m:SetColor("_UnderlayColor", Engine.Color(0, 0, 0, 0.6))
  m:SetFloat("_UnderlayOffsetX", 0.25)
  m:SetFloat("_UnderlayOffsetY", -0.3)
  m:SetFloat("_UnderlaySoftness", 0.3)
end

local function sprite(parent, name, art, x, y, order)
  local go = child(parent, name, x, y)
  local r = go:AddComponent(Engine.SpriteRenderer)
  r.sprite = Main.storage:GetSprite(art)
  r.sortingOrder = order or 0
  return go, r
end

-- A frame of art stretched by its nine slices: the corners keep their size.
local function sliced(parent, name, art, x, y, w, h, order)
  local go, r = sprite(parent, name, art, x, y, order)
  r.sprite = Main.slicedSprites[art]
  r.drawMode = Engine.SpriteDrawMode.Sliced
  r.size = V2(w, h)
  return go, r
end

-- A button: sliced art, a label, and a box the pointer's release presses it in.
local function button(parent, name, art, x, y, w, h, caption, size, onPress)
  local go, r = sliced(parent, name, art, x, y, w, h, 8)
  local text = label(go, name .. "Label", 0, 0, size, Engine.Color(1, 1, 1, 1), 9)
  text.text = caption
  text.rectTransform.sizeDelta = V2(w, h)
  outline(text, 0.2, Engine.Color(0, 0, 0, 0.7))
  go:AddComponent(Engine.BoxCollider).size = V3(w, h, 1)
  GameLua.MouseBehaviour.Bind(go, { onMouseUpAsButton = function()
    Main:sound("click")
    onPress()
  end })
  return go, text, r
end

-- A number on the distance-field font in a panel, its digits rolling inside a row
-- that clips them (a rect mask group around the row, the text masked by it).
local function meter(parent, name, x, y, caption, size, color)
  local panel = sliced(parent, name, "panel", x, y, 400, 124, 2)
  label(panel, name .. "Caption", 0, 36, 26, Engine.Color(1, 0.85, 0.55, 1), 6).text = caption
  -- The row is as tall as the digits, so a digit rolling in or out shows only inside it.
  local row = child(panel, name .. "Row", 0, -14)
  local clip = row:AddComponent(Engine.SpriteRenderer)
  clip.sprite = Main.storage:GetSprite("glow")
  clip.enabled = false
  row.transform.localScale = V3(360 / 64, size * 0.95 / 64, 1)
  local group = row:AddComponent(CustomerRectMaskGroup)
  group.m_SpriteMask = clip
  local text = label(panel, name .. "Value", 0, -14, size, color, 6)
  text.rectTransform.sizeDelta = V2(360, size * 1.1)
  outline(text, 0.22, Engine.Color(0.2, 0.05, 0.02, 1))
  local beat = text.gameObject:AddComponent(TextBeat.SdfTextBeat)
  beat.fAniHeight = size
  local masked = text.gameObject:AddComponent(CustomerSdfTextMasked)
  masked.ValidParentMaskGroup = false
  masked:SetGroupMask(group)
  group:AddMaskChild(masked)
  group:UpdateAllMaskChild()
  return beat
end

function Main:init()
  Engine.Random.InitState(7)
  self.storage = BootBehaviour.instance.gameObject:GetComponent(SpriteStorage)
  -- No one at the controls: the demo presses its own buttons on the timetable.
  self.autoplay = Engine.Preferences.GetInt("demo.autoplay", Engine.Application.isBatchMode and 1 or 0) ~= 0
  self.balance = 1000
  self.shownBalance = 1000
  self.root = Engine.SceneObject("Demo")
  self:makeSlicedSprites()
  self:services()
  self:buildSounds()
  self:buildLobby()
  self:buildFlat()
  self:buildDrum()
  self:show("lobby")
  self:sparks()
  GameLua.BaseUpdateLuaBehaviour.Bind(self.root, self)
  print("demo: Main.init built the lobby and two machines" .. (self.autoplay and ", playing itself" or ""))
end

-- Frames and buttons are nine-sliced: the same art at every size, corners unscaled.
function Main:makeSlicedSprites()
  self.slicedSprites = {}
  for art, border in pairs({ reel = 30, panel = 34, pill = 46, spin = 46 }) do
    local s = self.storage:GetSprite(art)
    self.slicedSprites[art] = Engine.Sprite.Create(s.texture, s.rect, V2(0.5, 0.5), s.pixelsPerUnit,
      Engine.Vector4(border, border, border, border))
  end
end

-- Ads through the boot component's AdManager; the odds with no server answering come from the package's copy.
function Main:services()
  local holder = child(self.root, "Services")
  holder:SetActive(false)
  self.odds = holder:AddComponent(OddsManager)
  holder:SetActive(true)
  self.odds:FetchOdd("flat.json")
end

-- The sounds, made by the art script: a few sources taken in turn for the short
-- effects, so overlapping ones (reel stops, coin clinks) each play out, and one
-- looping source for the lobby.
local SOUNDS = { "spin", "stop", "win", "coin", "bigwin", "click", "lobby" }
function Main:buildSounds()
  local holder = child(self.root, "Sounds")
  self.clips = {}
  for _, name in ipairs(SOUNDS) do
    self.clips[name] = Engine.Resources.Load("Sounds/" .. name .. ".wav", Engine.AudioClip)
  end
  self.voices = {}
  for i = 1, 8 do
    local source = holder:AddComponent(Engine.AudioSource)
    source.playOnAwake = false
    source.volume = 0.8
    self.voices[i] = source
  end
  self.nextVoice = 1
  self.music = holder:AddComponent(Engine.AudioSource)
  self.music.playOnAwake = false
  self.music.loop = true
  self.music.volume = 0.6
  self.music.clip = self.clips.lobby
  self.clinks = {}
end

-- Plays a sound and logs when, so a test can hold the mix to the events.
function Main:sound(name)
  local source = self.voices[self.nextVoice]
  self.nextVoice = self.nextVoice % #self.voices + 1
  source.clip = self.clips[name]
  source:Play()
  print(string.format("demo: sound %s at %.3f", name, Engine.Time.time))
end

function ADHandler:isADEnabled() return true end
-- The button lights when a video is ready; the demo playing itself taps it at once, once;
-- a person (or a test with "demo.autoplay" = 0) taps it.
function ADHandler:onRewardVideoLoaded()
  if Main.screen == "lobby" and not Main.pressed and Main.autoplay then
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

-- The lobby: two machine cards that open their machines, the balance, and the reward button.
function Main:buildLobby()
  local lobby = child(self.root, "Lobby")
  self.lobby = lobby
  local title = label(lobby, "Title", 0, 380, 110, Engine.Color(1, 0.85, 0.3, 1))
  title.text = "REELWICK"
  outline(title, 0.25, Engine.Color(0.35, 0.05, 0.3, 1))
  self.cards = {}
  for i, card in ipairs({ { "Flat 5x3", "seven", "flat" }, { "Drum 3", "diamond", "drum" } }) do
    local x = (i - 1.5) * 520
    local frame = sliced(lobby, "Card" .. i, "reel", x, 70, 400, 340, 1)
    sprite(lobby, "CardSymbol" .. i, card[2], x, 110, 2)
    -- The name stands on the card, so it sorts above it.
    local name = label(lobby, "CardName" .. i, x, -40, 48, Engine.Color(1, 1, 1, 1), 3)
    name.text = card[1]
    outline(name, 0.2, Engine.Color(0.05, 0.05, 0.2, 1))
    frame:AddComponent(Engine.BoxCollider).size = V3(400, 340, 1)
    GameLua.MouseBehaviour.Bind(frame, { onMouseUpAsButton = function()
      Main:sound("click")
      Main:show(card[3])
    end })
  end
  local rewardButton = sprite(lobby, "RewardButton", "button", 0, -330, 3)
  local reward = label(rewardButton, "RewardLabel", 0, -66, 34, Engine.Color(1, 1, 1, 1), 4)
  reward.text = "+250 for a video"
  outline(reward, 0.2, Engine.Color(0.05, 0.2, 0.15, 1))
  -- Clicked or touched: the pointer's release over the button's box presses it.
  rewardButton:AddComponent(Engine.BoxCollider).size = V3(260, 80, 1)
  GameLua.MouseBehaviour.Bind(rewardButton, { onMouseUpAsButton = function()
    Main.pressed = true
    Main:sound("click")
    Main:pressReward()
  end })
  self.lobbyBalance = meter(lobby, "LobbyBalance", 0, -190, "BALANCE", 56, Engine.Color(1, 0.9, 0.5, 1))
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
  -- The stakes BET steps through: the machine's bet table, the first being the one it is simulated at.
  self.bets = {}
  for i = 0, game.TotalBetTable.Count - 1 do self.bets[i + 1] = math.tointeger(game.TotalBetTable[i]) end
  self.betIndex = 1
  self.bet = self.bets[1]
  -- Pay lines in their colours; rows 1 top to 3 bottom.
  self.lines = {}
  for l, rows in ipairs(self.maths.lines) do
    self.lines[l] = { rows = rows, color = game.Lines[l - 1].color }
  end

  -- The housing round the reels.
  sliced(flat, "Housing", "panel", 0, -20, 1210, ROWS * STEP + 64, -3)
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
    sliced(strip, "ReelFrame" .. r, "reel", x, 0, 210, ROWS * STEP + 24, -2)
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

  -- The line drawn across a win, from the window's left edge to its right through
  -- every reel, recoloured per line.
  local lineGo = child(flat, "WinLine")
  local line = lineGo:AddComponent(Engine.LineRenderer)
  line.positionCount = REELS + 2
  line.startWidth = 10
  line.endWidth = 10
  line.useWorldSpace = true
  line.sortingOrder = 4
  line.enabled = false
  game.m_CurWinLine = line
  game.m_goCurWinLine = lineGo

  -- Highlights over the three rows of the first reel, inside its frame, blinking a warm glow on a win.
  local hl = child(flat, "Highlights")
  hl:SetActive(false)
  local effect = hl:AddComponent(HighLightEffect)
  local renderers = {}
  for row = 1, 3 do
    local _, renderer = sprite(hl, "Highlight" .. row, "glow", -460, -20 + (2 - row) * STEP, 2)
    renderer.transform.localScale = V3(210 / 64, (STEP + 10) / 64, 1)
    renderer.color = Engine.Color(1, 0.85, 0.3, 0.45)
    renderers[row] = renderer
  end
  effect.m_HighlightSpriteRender1 = renderers[1]
  effect.m_HighlightSpriteRender2 = renderers[2]
  effect.m_HighlightSpriteRender3 = renderers[3]
  hl:SetActive(true)
  self.highlight = effect

  -- The balance and win, the buttons, and the canvas the coins and lights fly on,
  -- sorted above the symbols.
  local canvasGo = child(flat, "Hud")
  local canvas = canvasGo:AddComponent(Engine.Canvas)
  canvas.renderMode = Engine.RenderMode.WorldSpace
  canvas.sortingOrder = 10
  self.balanceText = meter(flat, "Balance", -600, -440, "BALANCE", 56, Engine.Color(1, 0.9, 0.5, 1))
  self.winText = meter(flat, "Win", 600, -440, "WIN", 56, Engine.Color(0.55, 1, 0.6, 1))
  setRollingText(self.balanceText, self.balance)
  setRollingText(self.winText, 0)
  button(flat, "SpinButton", "spin", 120, -440, 240, 116, "SPIN", 54, function() Main:pressSpin() end)
  local _, betLabel = button(flat, "BetButton", "pill", -200, -440, 220, 96, "BET " .. self.bet, 40, function() Main:pressBet() end)
  self.betLabel = betLabel
  button(flat, "LobbyButton", "pill", -820, 475, 200, 76, "LOBBY", 34, function() Main:show("lobby") end)

  local lights = child(canvasGo, "Lights")
  for i = 1, 6 do
    local bulb = child(lights, "Bulb" .. i, (i - 3.5) * 200, 420)
    local image = bulb:AddComponent(Engine.Image)
    image.sprite = self.storage:GetSprite("glow")
    image.color = Engine.Color(1, 0.8, 0.3, 1)
    bulb.transform.sizeDelta = V2(90, 90)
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
    star.transform.localPosition = V3(700, 330, 0)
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

-- A banner that lights up on a big win: an ElementController fading in a gold plate whose
-- edges brighten (the element's own image) and blinking "BIG WIN" over it.
function Main:buildBanner(flat)
  -- The banner lights up in a dark marquee slot, so its fade runs from dark to red.
  sliced(flat, "Marquee", "panel", 0, 318, 800, 124, -3)
  local canvas = child(flat, "WinCanvas")
  local c = canvas:AddComponent(Engine.Canvas)
  c.renderMode = Engine.RenderMode.WorldSpace
  c.sortingOrder = 9
  local element = child(canvas, "WinBanner", 0, 318)
  local plate = element:AddComponent(Engine.Image)
  element.transform.sizeDelta = V2(760, 96)
  -- Unlit until the first win: the controller fades the plate out from its colour's
  -- alpha, which the first win raises.
  plate.color = Engine.Color(0.85, 0.12, 0.1, 0)
  plate.material = Engine.Material(Engine.Shader.Find("Customer/ElementController"))
  local titleGo = child(element, "Title")
  local title = titleGo:AddComponent(Engine.SdfTextUI)
  title.text = "BIG WIN"
  title.fontSize = 76
  title.color = Engine.Color(1, 0.86, 0.3, 0)
  title.alignment = Engine.TextAlignmentOptions.Center
  outline(title, 0.25, Engine.Color(0.35, 0.02, 0.02, 1))
  titleGo.transform.sizeDelta = V2(760, 96)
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
      self.bannerPlate.color = Engine.Color(0.85, 0.12, 0.1, 1)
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
  -- The housing: a frame round the band, and the HUD below it.
  sliced(drum, "Housing", "panel", 0, 0, 740, 610, -3)
  self.drumBalance = meter(drum, "DrumBalance", 0, -430, "BALANCE", 56, Engine.Color(1, 0.9, 0.5, 1))
  setRollingText(self.drumBalance, self.balance)
  button(drum, "DrumLobbyButton", "pill", -820, 475, 200, 76, "LOBBY", 34, function() Main:show("lobby") end)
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
  item.m_size = V2(160, 160)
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
  group.m_areaSize = V2(660, 540)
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
  shadeItem.m_size = V2(660, 540)
  shadeItem.m_mainSprite = self.storage:GetSprite("shade")
  local mask = shadeGo:AddComponent(CurveAlphaMask)
  mask.m_selfItem = shadeItem
  shadeGo:SetActive(true)
  self.drumMask = mask
  -- The cylinder's shading over everything on the band, plates and their rims included.
  local curve = sprite(band, "Curvature", "drum_shade", 0, 0, 3)
  curve.transform.localScale = V3(700 / 4, 580 / 128, 1)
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
  self.drumReels = {}
  local reels = self.theme.gameObject.transform
  for i = 0, reels.childCount - 1 do
    local reel = reels:GetChild(i)
    if string.sub(reel.gameObject.name, 1, 4) == "Reel" then
      table.insert(self.drumReels, i)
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
        shadow._ShadowFadeParams = Engine.Vector4(500, 0, 0.35, 0)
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
  if which == "lobby" then self.music:Play() else self.music:Stop() end
  self.screen = which
  print("demo: showing " .. which)
end

-- SPIN: ends the win on show and spins, when the reels stand and the balance covers the stake.
function Main:pressSpin()
  if not self:allStopped() then return end
  if self.balance < self.bet then
    print("demo: the balance does not cover the stake of " .. self.bet)
    return
  end
  self:spin()
end

-- BET: the next stake, round to the first after the last.
function Main:pressBet()
  if not self:allStopped() then return end
  self.betIndex = self.betIndex % #self.bets + 1
  self.bet = self.bets[self.betIndex]
  self.betLabel.text = "BET " .. self.bet
  print("demo: bet " .. self.bet)
end

-- Ends the win on show: the line, its blinks, the banner and the win meter.
function Main:endPresentation()
  if self.banner then self.banner:StopActiveAnimation() end
  self.highlight:StopActiveAnimation()
  if self.spine then self.spine:StopActiveAnimation() end
  self.game.m_CurWinLine.enabled = false
  self.presentation = nil
  self.roll = nil
end

function Main:spin()
  self:endPresentation()
  setRollingText(self.winText, 0)
  self.spins = self.spins + 1
  local m = self.maths
  self.balance = self.balance - self.bet
  self.game.InSpin = true
  -- The result is drawn now, by the spin the simulation runs; the reels then land on it.
  self.win = FlatMaths.spin(m, self.window, self.hits) * (self.bet // #self.lines)
  local now = Engine.Time.time
  for r, reel in ipairs(self.reels) do
    reel.spinning = true
    reel.stopAt = now + 0.6 + r * 0.2
    for row = 1, ROWS do reel.result[row] = m.names[self.window[r][row]] end
  end
  self:sound("spin")
  print("demo: spin " .. self.spins .. ", stake " .. self.bet .. ", balance " .. self.balance)
end

function Main:updateFlat(dt, now)
  if self.autoplay and now >= self.nextSpin and now < FLAT_UNTIL - 1.5 and not self.presentation then
    self:pressSpin()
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
        self:sound("stop")
      end
      self:layout(reel)
    end
  end
  if stopped > 0 and self:allStopped() then
    self.game.InSpin = false
    self:checkWin()
  end
  self:updatePresentation(now)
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

-- Every line that wins, paid together, then shown one at a time.
function Main:checkWin()
  local wins, lineBet = {}, self.bet // #self.lines
  for i = 1, self.hits.count do
    local hit = self.hits[i]
    local win = hit.pay * lineBet
    print("demo: line " .. hit.line .. ": " .. hit.run .. " x " .. self.maths.names[hit.symbol] .. " wins " .. win)
    table.insert(wins, { index = hit.line, line = self.lines[hit.line], run = hit.run, win = win })
  end
  if #wins > 0 then self:presentWin(wins, self.win) end
end

function Main:presentWin(wins, total)
  total = math.floor(total + 0.5)
  local now = Engine.Time.time
  self.presentation = { wins = wins, shown = 0, start = now, ends = now + #wins * LINE_SECONDS }
  self:showLine(wins[1])
  self:sound("win")
  if total >= BIG_WIN_STAKES * self.bet then
    self:showWinBanner()
    self:sound("bigwin")
  end
  if self.spine then
    self.starSkeleton.timeScale = 1
    self.spine:PlayActiveAnimation()
  end
  -- Coins fly from the first line's first symbol to the balance, clinking as they go; the texts roll meanwhile.
  local from = self:cellAt(self.reels[1], wins[1].line.rows[1]).go.transform.position
  self.coins:Fly(from, self.balanceText.transform.position, CoinFlyCount.Few, function()
    print("demo: coins landed")
  end)
  for k = 1, 6 do self.clinks[k] = now + 0.35 + k * 0.18 end
  self.balance = self.balance + total
  print(string.format("demo: win %d, balance %d", total, self.balance))
  self.roll = { from = 0, to = total, start = now, length = 1.2 }
end

-- One line on show: drawn across the whole window, its winning symbols pulsing and,
-- for the first reel, its row highlighted.
function Main:showLine(win)
  local line = win.line
  local renderer = self.game.m_CurWinLine
  renderer.startColor = line.color
  renderer.endColor = line.color
  local z = self:cellAt(self.reels[1], line.rows[1]).go.transform.position.z
  for r = 1, REELS do
    local cell = self:cellAt(self.reels[r], line.rows[r])
    local p = cell.go.transform.position
    renderer:SetPosition(r, p)
    if r == 1 then renderer:SetPosition(0, V3(p.x - 115, p.y, z)) end
    if r == REELS then renderer:SetPosition(REELS + 1, V3(p.x + 115, p.y, z)) end
    if r <= win.run then
      Engine.Tween.Scale(cell.go, V3(1.12, 1.12, 1), 0.3):SetLoopPingPong(3)
    end
  end
  renderer.enabled = true
  self.highlight:PlayHighLightAnimation(line.rows[1] - 1)
  self.presentation.shown = self.presentation.shown + 1
  self.presentation.lineStart = Engine.Time.time
end

function Main:updatePresentation(now)
  for k = 1, #self.clinks do
    if self.clinks[k] and now >= self.clinks[k] then
      self.clinks[k] = false
      self:sound("coin")
    end
  end
  local p = self.presentation
  if not p then return end
  if now >= p.ends then
    self:endPresentation()
  elseif now >= p.lineStart + LINE_SECONDS and p.shown < #p.wins then
    self:showLine(p.wins[p.shown + 1])
  end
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
    setRollingText(self.drumBalance, self.shownBalance)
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
  local last = self.drumTime % 3
  self.drumTime = self.drumTime + dt
  local phase = self.drumTime % 3
  -- The turn's sound as it starts, and a stop as each reel settles.
  if phase < last or self.drumTime == dt then self:sound("spin") end
  for _, reel in ipairs(self.drumReels) do
    local stopAt = 1.2 + reel * 0.4
    if last < stopAt and phase >= stopAt then self:sound("stop") end
  end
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

-- The design is 1920 x 1080: a narrower window (portrait) widens the camera's view
-- until the whole width shows, so nothing is cut off at the sides, and the
-- backdrop (the camera's child) grows to fill whatever the camera sees.
function Main:fitCamera()
  local w, h = Engine.Screen.width, Engine.Screen.height
  if w == self.screenWidth and h == self.screenHeight then return end
  self.screenWidth, self.screenHeight = w, h
  local camera = Engine.Camera.main
  if not camera or w <= 0 or h <= 0 then return end
  local half = math.max(540, 960 * h / w)
  camera.orthographicSize = half
  local backdrop = camera.transform:Find("Backdrop")
  if backdrop then
    local cover = math.max(half * w / h / 960, half / 540)
    backdrop.localScale = V3(cover, cover, 1)
  end
end

function Main:update(dt)
  local now = Engine.Time.time
  self:fitCamera()
  if self.screen == "lobby" then
    if self.autoplay and now >= LOBBY_UNTIL and not self.leftLobby then
      self.leftLobby = true
      self:sound("click")
      self:show("flat")
    end
  elseif self.screen == "flat" then
    self:updateWinBanner()
    self:updateFlat(dt, now)
    if self.autoplay and now >= FLAT_UNTIL and self:allStopped() and not self.presentation then self:show("drum") end
  elseif self.screen == "drum" then
    self:updateDrum(dt, now)
  end
  self:updateTexts(now)
end

-- Sparks in the top-right corner on every screen: the particle system's own modules
-- vary their size and colour and fade them out, on its soft default particle, inside
-- a rectangle their bound material cuts to (they fade before they reach it).
function Main:sparks()
  -- A rectangle in world units; the image only gives the object its rect transform.
  local area = child(self.root, "SparkArea", 750, 375)
  area:AddComponent(Engine.Image).enabled = false
  area.transform.sizeDelta = V2(300, 250)
  local fx = child(self.root, "Sparks", 750, 375)
  fx:SetActive(false)
  local ps = fx:AddComponent(Engine.ParticleSystem)
  ps.shapeType = Engine.ParticleSystemShapeType.Sphere
  ps.shapeRadius = 40
  ps.startSpeedCurve = Engine.MinMaxCurve(40, 100)
  ps.startSizeCurve = Engine.MinMaxCurve(16, 40)
  ps.startLifetimeCurve = Engine.MinMaxCurve(0.7, 1.1)
  ps.emissionRate = 90
  ps.startColorGradient = Engine.MinMaxGradient(Engine.Color(1, 0.9, 0.35, 1), Engine.Color(1, 0.78, 0.2, 1))
  ps.sizeOverLifetimeEnabled = true
  local shrink = Engine.AnimationCurve()
  shrink:AddKey(0, 1)
  shrink:AddKey(1, 0.2)
  ps.sizeOverLifetime = Engine.MinMaxCurve(1, shrink)
  ps.colorOverLifetimeEnabled = true
  local fade = Engine.Gradient()
  fade:AddAlphaKey(0, 0)
  fade:AddAlphaKey(0.15, 1)
  fade:AddAlphaKey(1, 0)
  ps.colorOverLifetime = Engine.MinMaxGradient(fade)
  fx:AddComponent(Engine.ParticleSystemRenderer).sortingOrder = 5
  local bound = fx:AddComponent(ParticleBound)
  local material = Engine.Material(Engine.Shader.Find("Customer/CustomerParticleBound"))
  material.mainTexture = Engine.ParticleSystemRenderer.GetDefaultParticleTexture()
  bound.m_originalMaterial = material
  bound.m_boundingRectTransform = area.transform
  fx:SetActive(true)
end

function Main:onApplicationPause(paused)
  print("demo: paused = " .. tostring(paused))
end
