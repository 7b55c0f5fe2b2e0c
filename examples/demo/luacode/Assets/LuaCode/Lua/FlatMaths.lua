-- The flat machine's maths, read from the machine's own records (docs/maths.md):
-- each reel is a strip built from the symbol weights of the return-rate regime,
-- a spin stops every reel at a uniform position and shows the rows under it, and
-- each pay line pays left to right with wild substitution from the symbols'
-- rewards, in multiples of the line bet. The game's spins and the simulation
-- both go through FlatMaths.spin, so what is simulated is what is played.
local FlatMaths = {}

local Range = Engine.Random.Range
local WILD = Reelwick.SymbolType.Wild
local MAX_REELS = 10

-- The weight table of each regime (enumReturnRateTYPE value); the machine copies
-- the 20 % weights into the 70 % table when it is created.
FlatMaths.WEIGHTS = {
  [0] = "m_frequency95", [1] = "m_frequency50", [2] = "m_frequency140",
  [3] = "m_frequency70", [4] = "m_frequency300", [5] = "m_frequency1000",
}

-- Spreads each symbol evenly along the strip (smooth weighted round-robin); ties
-- go to the symbol listed first. The exact enumeration builds the same strips.
function FlatMaths.buildStrip(weights)
  local total, current, strip = 0, {}, {}
  for i = 1, #weights do
    total = total + weights[i]
    current[i] = 0
  end
  for p = 1, total do
    local best
    for i = 1, #weights do
      current[i] = current[i] + weights[i]
      if weights[i] > 0 and (best == nil or current[i] > current[best]) then best = i end
    end
    current[best] = current[best] - total
    strip[p] = best
  end
  return strip
end

local function whole(value, what)
  local n = math.tointeger(value)
  if n == nil then error(what .. " is not a whole number: " .. tostring(value), 3) end
  return n
end

-- The machine's records as plain tables, for one regime.
local function readModel(game, regime)
  local field = FlatMaths.WEIGHTS[regime]
  if not field then error("no weight table for regime " .. tostring(regime), 3) end
  local m = { regime = regime, rows = game.RowCount, names = {}, wild = {}, pays = {}, strips = {}, lengths = {},
              lines = {} }
  local symbols = game.Symbols
  local weights = {}
  for i = 1, symbols.Count do
    local s = symbols[i - 1]
    m.names[i] = s.m_strPrefabName
    m.wild[i] = s.type == WILD
    local pays = { [0] = 0 }
    for k = 1, MAX_REELS do pays[k] = whole(s.m_fRewards[k - 1], "reward " .. k .. " of symbol " .. i) end
    m.pays[i] = pays
    local w = {}
    for r = 1, MAX_REELS do w[r] = s[field][r - 1] end
    weights[i] = w
  end
  -- The reels are the leading ones with any weight.
  local reels = 0
  for r = 1, MAX_REELS do
    local column, total = {}, 0
    for i = 1, #weights do
      column[i] = weights[i][r]
      total = total + column[i]
    end
    if total <= 0 then break end
    reels = r
    m.strips[r] = FlatMaths.buildStrip(column)
    m.lengths[r] = total
  end
  if reels == 0 then error("the machine's symbols have no weights for regime " .. regime, 3) end
  m.reels = reels
  -- A spin draws one stop combination of the full cycle when it fits a draw.
  m.cycle = 1
  for r = 1, reels do m.cycle = m.cycle * m.lengths[r] end
  m.oneDraw = m.cycle <= 0x7fffffff
  for l = 1, game.Lines.Count do
    local slots = game.Lines[l - 1].Slots
    local line = {}
    for r = 1, reels do line[r] = slots[r - 1] + 1 end
    m.lines[l] = line
  end
  if #m.lines == 0 then error("the machine has no pay lines", 3) end
  if game.TotalBetTable.Count == 0 then error("the machine has no bets", 3) end
  m.bet = whole(game.TotalBetTable[0], "the first bet")
  if m.bet % #m.lines ~= 0 then error("the first bet " .. m.bet .. " does not split over " .. #m.lines .. " lines", 3) end
  m.lineBet = m.bet // #m.lines
  -- The window a spin fills: window[reel][row], row 1 the top.
  m.window = {}
  for r = 1, reels do m.window[r] = {} end
  return m
end

-- One model per machine and regime, read once.
local models = setmetatable({}, { __mode = "k" })
function FlatMaths.model(game, regime)
  local byRegime = models[game]
  if not byRegime then
    byRegime = {}
    models[game] = byRegime
  end
  local m = byRegime[regime]
  if not m then
    m = readModel(game, regime)
    byRegime[regime] = m
  end
  return m
end

-- The pay of one line: the leading wilds pay as themselves, or stand in for the
-- first other symbol, whichever pays more. Returns the pay, the symbol and the run.
local function linePay(m, window, line)
  local reels, wild, pays = m.reels, m.wild, m.pays
  local w = 0
  local first = window[1][line[1]]
  while w < reels and wild[window[w + 1][line[w + 1]]] do w = w + 1 end
  local wildPay = w > 0 and pays[first][w] or 0
  if w == reels then return wildPay, first, w end
  local s = window[w + 1][line[w + 1]]
  local run = w + 1
  while run < reels do
    local c = window[run + 1][line[run + 1]]
    if c ~= s and not wild[c] then break end
    run = run + 1
  end
  local pay = pays[s][run]
  if wildPay > pay then return wildPay, first, w end
  return pay, s, run
end

-- Records for the paying lines of a spin, made once: a played spin allocates nothing.
function FlatMaths.newHits(m)
  local hits = { count = 0 }
  for l = 1, #m.lines do hits[l] = { line = 0, symbol = 0, run = 0, pay = 0 } end
  return hits
end

-- One spin: a stop per reel, the window filled, every line paid. The stops come from
-- one uniform draw over the full cycle, split reel by reel (each stop uniform and
-- independent), or from a draw per reel when the cycle is too large for one. Returns the win in
-- line bets; with `hits` (from newHits), hits[1 .. hits.count] are the paying lines.
function FlatMaths.spin(m, window, hits)
  local rows, lengths, strips = m.rows, m.lengths, m.strips
  local combination = m.oneDraw and Range(0, m.cycle)
  for r = 1, m.reels do
    local strip, length, column = strips[r], lengths[r], window[r]
    local stop
    if combination then
      stop = combination % length
      combination = combination // length
    else
      stop = Range(0, length)
    end
    for row = 1, rows do column[row] = strip[(stop + row - 1) % length + 1] end
  end
  local total, count = 0, 0
  local lines = m.lines
  for l = 1, #lines do
    local pay, symbol, run = linePay(m, window, lines[l])
    if pay > 0 then
      total = total + pay
      if hits then
        count = count + 1
        local h = hits[count]
        h.line, h.symbol, h.run, h.pay = l, symbol, run, pay
      end
    end
  end
  if hits then hits.count = count end
  return total
end

-- The machine's simulation: m_SimulationCount spins of regime m_nSimRateType at the
-- first bet, the balance after each in m_nSimuTableRemainMoneyPerSpin (from index 1),
-- starting from m_nSimuStartMoney (0 when unset). The array is reused, never shrunk.
function FlatMaths.simulate(self)
  local game = Reelwick.SlotsGame.instance
  local m = FlatMaths.model(game, game.m_nSimRateType)
  local out = self.m_nSimuTableRemainMoneyPerSpin
  if type(out) ~= "table" then
    out = {}
    self.m_nSimuTableRemainMoneyPerSpin = out
  end
  local balance = math.tointeger(self.m_nSimuStartMoney) or 0
  local bet, lineBet, window, spin = m.bet, m.lineBet, m.window, FlatMaths.spin
  for i = 1, game.m_SimulationCount do
    balance = balance - bet + spin(m, window) * lineBet
    out[i] = balance
  end
end

return FlatMaths
