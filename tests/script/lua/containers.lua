-- Host lists and dictionaries are live proxies with 0-based indexing.
local t = require("testlib")

local g = Test.Gadget()
local list = g.numbers
t.eq(list.Count, 0, "empty")
list:Add(10)
list:Add(20)
list:Add(30)
t.eq(g.numbers.Count, 3, "adds reach the host list")
t.eq(list[0], 10, "0-based")
t.eq(list[2], 30, "last")
t.eq(#list, 3, "length operator")
list[1] = 21
t.eq(g.numbers[1], 21, "assignment reaches the host list")
t.fails("out of range", function() return list[3] end)
t.fails("out of range", function() return list[-1] end)
t.eq(list:Contains(21), true, "Contains")
t.eq(list:IndexOf(30), 2, "IndexOf")
t.eq(list:Remove(10), true, "Remove")
t.eq(list[0], 21, "shifted")
list:Insert(0, 5)
local seen = {}
for i, v in pairs(list) do seen[#seen + 1] = i .. "=" .. v end
t.eq(table.concat(seen, ","), "0=5,1=21,2=30", "pairs")
seen = {}
for i, v in ipairs(list) do seen[#seen + 1] = i .. "=" .. v end
t.eq(table.concat(seen, ","), "0=5,1=21,2=30", "ipairs")
list:RemoveAt(0)
list:Clear()
t.eq(g.numbers.Count, 0, "Clear")
t.eq(g.numbers, list, "two proxies of one list are equal")

local d = g.scores
d:Add("alice", 3)
d.bob = 4
t.eq(g.scores.Count, 2, "dictionary Count")
t.eq(d:ContainsKey("alice"), true, "ContainsKey")
t.eq(d:ContainsKey("carol"), false, "ContainsKey missing")
t.eq(d.bob, 4, "key read")
t.eq(d["carol"], nil, "missing key reads nil")
t.fails("same key", function() d:Add("alice", 1) end)
local keys = {}
for k, v in pairs(d) do keys[#keys + 1] = k .. ":" .. v end
table.sort(keys)
t.eq(table.concat(keys, ","), "alice:3,bob:4", "dictionary pairs")
local found, value = d:TryGetValue("bob")
t.eq(found and value, 4, "TryGetValue")
t.eq(d:Remove("alice"), true, "Remove by key")
d:Clear()
t.eq(g.scores.Count, 0, "dictionary Clear")

-- A record made by the script can be added to a host list and stays alive while either holds it.
local kid = Test.Gadget(3)
g.children:Add(kid)
t.eq(g.children[0], kid, "the same record comes back")
g.children[0].count = 8
t.eq(kid.count, 8, "shared, not copied")

-- A Lua table passed where a list is expected is copied in.
g.numbers = {1, 2, 3}
t.eq(g.numbers.Count, 3, "table to list")
t.eq(g.numbers[2], 3, "table to list values")

-- A view of a component's list fails clearly once its object is gone.
local go = Engine.SceneObject("holder")
local w = go:AddComponent(Test.Widget)
local tags = w.tags
tags:Add("x")
t.eq(w.tags[0], "x", "component list")
Engine.Object.DestroyImmediate(go)
t.fails("destroyed", function() return tags.Count end)

print("containers ok")
