-- Script tables and functions handed to the host as plain values keep their identity.
local t = require("testlib")
local Cache = Reelwick.CallbackTargetCache

Cache.m_targetList:Clear()
local target = {name = "target"}
Cache.AddTarget(target)
Cache.AddTarget(target)
t.eq(Cache.m_targetList.Count, 1, "a second AddTarget of one table adds nothing")
t.eq(Cache.ContainsTarget(target), true, "ContainsTarget finds the table")
t.eq(Cache.ContainsTarget({name = "target"}), false, "an equal-looking table is another target")
t.eq(rawequal(Cache.m_targetList[0], target), true, "the host gives back the very table")
target.name = "changed"
t.eq(Cache.m_targetList[0].name, "changed", "the host holds the table, not a copy")

local fn = function() end
Cache.AddTarget(fn)
Cache.AddTarget(fn)
t.eq(Cache.m_targetList.Count, 2, "a function is one target too")
t.eq(Cache.ContainsTarget(fn), true, "ContainsTarget finds the function")
Cache.RemoveTarget(target)
Cache.RemoveTarget(fn)
t.eq(Cache.m_targetList.Count, 0, "RemoveTarget finds both")

-- A host writing into a plain value writes into the script's table.
local dict = {}
LuaHelper.SetItemForDict(dict, "coins", 250)
t.eq(dict.coins, 250, "SetItemForDict writes into the table itself")
