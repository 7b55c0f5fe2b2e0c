-- Arrays and lists that start as null read nil until set; assigning nil makes them nil again.
local t = require("testlib")

local reel = Engine.SceneObject("reel"):AddComponent(Reelwick.SlotsReel)
local theme = Engine.SceneObject("theme"):AddComponent(Reelwick.ThemeReal3D)
local ruler = Engine.SceneObject("ruler"):AddComponent(Reelwick.ThemeRuler)
local cases = {
  {reel, "m_metaValues", {7, 8, 9}, true},
  {reel, "m_curSymbolIds", {1, 2}, true},
  {theme, "mObjList", {Engine.SceneObject("s1"), Engine.SceneObject("s2")}, false},
  {ruler, "mObjList", {Engine.SceneObject("s3")}, false},
}
for _, case in ipairs(cases) do
  local owner, name, values, fixed = case[1], case[2], case[3], case[4]
  t.eq(owner[name], nil, name .. " starts nil")
  owner[name] = values
  local view = owner[name]
  t.eq(fixed and view.Length or view.Count, #values, name .. " holds what was assigned")
  t.eq(view[#values - 1], values[#values], name .. " last entry")
  if fixed then
    t.fails("fixed size", function() view:Add(values[1]) end)
  else
    view:Add(values[1])
    t.eq(owner[name].Count, #values + 1, name .. " is a list that grows")
  end
  owner[name] = nil
  t.eq(owner[name], nil, name .. " is nil again, not empty")
  t.fails("was set to nil", function() return view[0] end)
  owner[name] = {}
  t.eq(fixed and owner[name].Length or owner[name].Count, 0, name .. " can be empty, which is not nil")
end

-- The graph's copy of the balances is made by its first copy.
SlotsGameLua = { m_nSimuTableRemainMoneyPerSpin = {100, 80} }
local graph = Engine.SceneObject("graph"):AddComponent(ThemeSimuGraph)
t.eq(graph.mZone, nil, "mZone before the first copy")
Player.step()
t.eq(graph.mZone.Length, 2, "mZone after it")
t.eq(graph.mZone[1], 80, "the copied balance")

local sprites = Engine.SceneObject("sprites"):AddComponent(SpriteStorage)
t.eq(sprites.mAtlasDic, nil, "no dictionary before Init")
sprites:Init()
t.eq(sprites.mAtlasDic.Count, 0, "an empty dictionary after it")
