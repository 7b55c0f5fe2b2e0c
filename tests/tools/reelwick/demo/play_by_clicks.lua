-- Run as `reelwick script --game DEMO.pkg play_by_clicks.lua`: the demo played by a
-- person with the pointer alone. The lobby's first card opens the flat machine, SPIN
-- spins it, the reels stop one by one and the stake leaves the balance; BET raises the
-- stake the next spin takes; LOBBY goes back, and the second card opens the drum.
Engine.Preferences.SetInt("demo.autoplay", 0)

local function logged(fragment)
  for _, line in ipairs(Player.log()) do
    if line.text:find(fragment, 1, true) then return line.text end
  end
end
local function count(fragment)
  local n = 0
  for _, line in ipairs(Player.log()) do
    if line.text:find(fragment, 1, true) then n = n + 1 end
  end
  return n
end
local function stepUntil(test, frames)
  for _ = 1, frames do
    if test() then return true end
    Player.step()
  end
  return test() and true or false
end

-- Design units (1920 x 1080, origin at the centre) to screen pixels, origin bottom left.
local w, h = Player.screenSize()
local function click(x, y)
  local px, py = w / 2 + x * h / 1080, h / 2 + y * h / 1080
  Player.press(px, py)
  Player.step()
  Player.release(px, py)
  Player.step()
end
-- The balance the machine last logged (it logs it with every spin and win).
local function balance()
  local value
  for _, line in ipairs(Player.log()) do
    value = line.text:match("balance (%d+)") or value
  end
  return tonumber(value)
end

assert(stepUntil(function() return logged("demo: Main.init built the lobby") end, 120), "the demo did not boot")
assert(not logged("playing itself"), "the demo plays itself with autoplay off")
-- Nothing happens without a click: the lobby stays.
Player.step(240)
assert(not logged("demo: showing flat"), "the lobby left by itself")

click(-260, 70)  -- the first card
assert(logged("demo: showing flat"), "the first card did not open the flat machine")
Player.step(30)
assert(not logged("demo: spin 1"), "the machine spun by itself")

click(120, -440)  -- SPIN
assert(logged("demo: spin 1, stake 50, balance 950"), "SPIN did not spin, or did not take the stake")
assert(stepUntil(function() return count("demo: sound stop") == 5 end, 240), "the five reels did not stop")
Player.step(90)
print("play by clicks: spun, the reels stopped, balance 1000 -> " .. balance())

-- SPIN again while the reels turn does nothing; once they stand it spins again.
click(120, -440)
click(120, -440)
assert(count("demo: spin ") == 2, "a second press during the spin spun again")
assert(stepUntil(function() return count("demo: sound stop") == 10 end, 400), "the second spin did not stop")
Player.step(200)

click(-200, -440)  -- BET
assert(logged("demo: bet 100"), "BET did not raise the stake")
local before = balance()
click(120, -440)
assert(logged("demo: spin 3, stake 100, balance " .. (before - 100)), "the raised stake was not taken")
assert(stepUntil(function() return count("demo: sound stop") == 15 end, 400), "the third spin did not stop")
Player.step(200)

click(-820, 475)  -- LOBBY
assert(stepUntil(function() return count("demo: showing lobby") == 2 end, 2), "LOBBY did not go back")
click(260, 70)  -- the second card
assert(logged("demo: showing drum"), "the second card did not open the drum")
Player.step(10)

-- In a portrait window the camera widens to the design's full width: the LOBBY button in
-- the top-left corner is on the screen, where the widened view puts it.
w, h = 720, 1280
Player.screenSize(w, h)
Player.step(2)
local half = 960 * h / w  -- the camera's half-height in design units
local function clickPortrait(x, y)
  local px, py = w / 2 + x * h / (2 * half), h / 2 + y * h / (2 * half)
  Player.press(px, py)
  Player.step()
  Player.release(px, py)
  Player.step()
end
clickPortrait(-820, 475)
assert(count("demo: showing lobby") == 3, "LOBBY was not where the widened view shows it")
print("play by clicks: lobby, flat machine, spin, bet, back, drum, portrait")
