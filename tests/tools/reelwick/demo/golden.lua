-- Compares the demo's frames in FRAMES_DIR with the goldens beside this file.
-- With "refresh" as the third argument it copies the frames over the goldens instead.
local frames, goldens, mode = arg[1], arg[2], arg[3]
-- The lobby, mid-spin of the flat machine, its win with the line, coins and highlight, the
-- flat machine later on (the frame scripts/check-install holds an installed embedding to),
-- the drum turning, and the drum later (the browser build is held to the first, the win and
-- the last: scripts/web-test).
local FRAMES = { "frame-00120.png", "frame-00180.png", "frame-00420.png", "frame-00600.png", "frame-00780.png",
                 "frame-00900.png" }
-- llvmpipe versions differ by a few levels on blended edges; a misplaced symbol or a missed
-- clip differs by far more.
local TOLERANCE = 8
local failed = 0
for _, name in ipairs(FRAMES) do
  local frame, golden = frames .. "/" .. name, goldens .. "/" .. name
  if mode == "refresh" then
    local input = assert(io.open(frame, "rb"))
    local output = assert(io.open(golden, "wb"))
    output:write(input:read("a"))
    input:close()
    output:close()
    print("refreshed " .. golden)
  else
    local same, why = Player.compareScreenshot(frame, golden, TOLERANCE)
    if not same then
      print("golden mismatch: " .. why)
      failed = failed + 1
    end
  end
end
Player.exit(failed == 0 and 0 or 1)
