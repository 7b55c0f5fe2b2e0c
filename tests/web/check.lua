-- Run by scripts/web-test as `reelwick script check.lua REPORTS GOLDENS`: holds what the
-- test pages reported to the desktop's goldens, log and the demo's own log lines.
local reports, goldens = arg[1], arg[2]
local failed = 0
local function fail(message)
  print("web-test: " .. message)
  failed = failed + 1
end
local function read(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local text = file:read("a")
  file:close()
  return text
end

-- WebGL's rasteriser (ANGLE on SwiftShader here, a GPU on a phone) is not llvmpipe: edges of
-- shapes and glyphs land on a different side of a pixel centre, and texture filtering
-- rounds differently, so a few pixels along edges differ by much and many by a little.
-- A misplaced symbol, a missed clip or a wrong colour differs in thousands of pixels.
-- Seen: 110 to 175 pixels of the 129,600 beyond 24 levels, all on glyph and shape edges.
local TOLERANCE = 24  -- levels a channel may differ by anywhere
local ALLOWED = 500   -- pixels (0.4 % of the frame) that may differ by more
for _, frame in ipairs({ 120, 420, 900 }) do
  local name = string.format("frame-%05d.png", frame)
  local same, why = Player.compareScreenshot(reports .. "/golden/" .. name, goldens .. "/" .. name, TOLERANCE, ALLOWED)
  if not same then fail("golden mismatch: " .. why) else print("web-test: " .. name .. ": " .. (why or "identical")) end
end

-- Nothing logged above info that the desktop does not log for the same frames (the demo's
-- odds server does not exist, so both warn that the fallback odds are read); the reason in
-- brackets is the transport's own words and differs.
local native = {}
for line in (read(reports .. "/native-log.txt") or ""):gmatch("[^\n]+") do
  local text = line:match("^%[warning%] (.*)") or line:match("^%[error%] (.*)")
  if text then native[#native + 1] = text:match("^(.-) %(") or text end
end
local function unexplained(log, page)
  for line in (log or ""):gmatch("[^\n]+") do
    if line:sub(1, 1) ~= "I" then
      local head = line:sub(2):match("^(.-) %(") or line:sub(2)
      local known = false
      for _, n in ipairs(native) do known = known or n == head end
      if not known then fail("the " .. page .. " page logged what the desktop does not: " .. line) end
    end
  end
end
local log = read(reports .. "/golden/log.txt")
if not log then fail("the golden page sent no log") end
unexplained(log, "golden")

local clicks = read(reports .. "/click/log.txt") or ""
for _, expected in ipairs({ "demo: reward button pressed, video loaded: true", "demo: reward video rewarded, balance 1250",
                            "demo: reward video closed" }) do
  if not clicks:find(expected, 1, true) then fail("the click page never logged \"" .. expected .. "\"") end
end
unexplained(clicks, "click")
-- The click sound and the rest of the mix went out through Web Audio.
local clickDone = read(reports .. "/click/done") or ""
local heardFrames = tonumber(clickDone:match('"audio":{"frames":(%d+)'))
local rms = tonumber(clickDone:match('"rms":([%d%.e%-]+)'))
local state = clickDone:match('"state":"(%a+)"')
if not heardFrames or heardFrames < 48000 or not rms or rms <= 0.001 or state ~= "running" then
  fail("the click page's sound did not reach Web Audio: " .. clickDone)
else
  print(string.format("web-test: %d frames of sound (%.1f s, rms %.3f) went to Web Audio", heardFrames,
                      heardFrames / 48000, rms))
end

-- What the click page wrote (the odds it downloaded from the test server) was in the data
-- folder at the next visit.
local served = #(read(reports .. "/../test-odds/odds/flat.json") or "")
local again = read(reports .. "/again/data-at-start.txt") or ""
if not again:find("/data/odds/flat.json " .. served .. "\n", 1, true) then
  fail("the next visit did not find the " .. served .. " bytes of odds the click page downloaded:\n" .. again)
end

-- The text cipher gives what the desktop gives; the signed bundle is downloaded, verified
-- and kept, then read from the cache.
local nativeCipher = (read(reports .. "/native-check-log.txt") or ""):match("webcheck: text cipher ([^\n]+)")
local bundle, bundleAgain = read(reports .. "/bundle/log.txt") or "", read(reports .. "/bundle-again/log.txt") or ""
local cipher = bundle:match("webcheck: text cipher ([^\n]+)")
if not nativeCipher or cipher ~= nativeCipher then
  fail("the text cipher gave " .. tostring(cipher) .. " in the browser, " .. tostring(nativeCipher) .. " on the desktop")
end
if not bundle:find("webcheck: bundle downloaded: signed and sealed", 1, true) then
  fail("the signed bundle was not downloaded:\n" .. bundle)
end
if not bundleAgain:find("webcheck: bundle from the cache: signed and sealed", 1, true) then
  fail("the signed bundle was not read from the cache on the next visit:\n" .. bundleAgain)
end
unexplained(bundle, "bundle")
unexplained(bundleAgain, "bundle-again")

-- Figures for the notes: the browser's beside the desktop's.
local done = read(reports .. "/golden/done") or ""
local first = tonumber(done:match('"firstFrameMs":([%d%.]+)'))
local frames, browserScripts = (done:match('"profile":"([^"]*)"') or ""):match("^(%d+) .*scripts=([%d%.e%-]+)")
local profile = read(reports .. "/native-profile.txt") or ""
local nativeScripts = tonumber(profile:match("scripts%s+([%d%.]+) ms"))
local nativeFirst = tonumber(read(reports .. "/native-first-frame-ms") or "")
if first and nativeFirst then
  print(string.format("web-test: first frame %.0f ms from the page's start in the browser, %d ms from the start of "
                      .. "`reelwick run --frames 1 --out DIR` on the desktop (%.1fx)", first, nativeFirst, first / nativeFirst))
end
if frames and nativeScripts and nativeScripts > 0 then
  local perFrame = tonumber(browserScripts) / tonumber(frames) * 1e3
  print(string.format("web-test: scripts %.3f ms a frame in the browser, %.3f ms on the desktop (%.2fx), over %d frames",
                      perFrame, nativeScripts, perFrame / nativeScripts, tonumber(frames)))
end
Player.exit(failed == 0 and 0 or 1)
