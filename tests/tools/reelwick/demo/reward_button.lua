-- Run as `reelwick script --game DEMO.pkg reward_button.lua OUT_DIR`: the demo's own
-- reward button, clicked as a player clicks it, shows the video and pays for it.
local out = arg[1]
-- A person plays: the demo's player does not tap the button itself.
Engine.Preferences.SetInt("demo.autoplay", 0)
Player.setAds({ rewarded = { reward = true } })

local function logged(fragment)
  for _, line in ipairs(Player.log()) do
    if line.text:find(fragment, 1, true) then return line.text end
  end
end
local function stepUntil(fragment, frames)
  for _ = 1, frames do
    if logged(fragment) then return true end
    Player.step()
  end
  return logged(fragment) ~= nil
end

assert(stepUntil("demo: Main.init built the lobby", 120), "the demo did not boot from its package")
Player.step(20)  -- the stand-in's video loads
assert(not logged("reward button pressed"), "the button was pressed before the click")

-- The button stands 330 units below the centre of the 1080-unit-high design.
local w, h = Player.screenSize()
local x, y = w / 2, h / 2 - 330 * h / 1080
Player.press(x, y)
Player.step()
Player.release(x, y)
Player.step()
assert(logged("demo: reward button pressed, video loaded: true"), "the click did not press the button")
assert(stepUntil("demo: reward video rewarded, balance 1250", 600), "the video did not pay")
assert(stepUntil("demo: reward video closed", 600), "the video did not close")
-- The frame after the reward draws (the balance rolls up on it).
local shot = out .. "/reward_button-after.png"
Player.screenshot(shot)
assert(io.open(shot, "rb")):close()
os.remove(shot)

-- A click beside the button presses nothing more.
Player.clearLog()
Player.press(x + 400 * h / 1080, y)
Player.step()
Player.release(x + 400 * h / 1080, y)
Player.step(3)
assert(not logged("reward button pressed"), "a click beside the button pressed it")
print("reward button: clicked, rewarded, closed")
