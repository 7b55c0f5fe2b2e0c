-- Helpers shared by the Lua tests (a module, not a test: it has no test of its own).
local M = {}

function M.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", tostring(expected), tostring(actual)), 2)
  end
end

function M.near(actual, expected, what)
  if math.abs(actual - expected) > 1e-5 then
    error(string.format("%s: expected %s, got %s", what or "value", tostring(expected), tostring(actual)), 2)
  end
end

-- Calls f and checks that it fails with a message containing fragment.
function M.fails(fragment, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("expected an error containing '" .. fragment .. "'", 2) end
  if not tostring(err):find(fragment, 1, true) then
    error("error '" .. tostring(err) .. "' does not contain '" .. fragment .. "'", 2)
  end
  return tostring(err)
end

-- The captured log lines of a level whose text contains fragment.
function M.logged(level, fragment)
  local found = {}
  for _, line in ipairs(Player.log()) do
    if line.level == level and line.text:find(fragment, 1, true) then found[#found + 1] = line.text end
  end
  return found
end

return M
