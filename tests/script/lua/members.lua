-- Members of registered classes: every primitive kind, enums, properties, overloads, statics.
local t = require("testlib")

local g = Test.Gadget()
-- get and set of each primitive kind: {field, value written, value read back}
local cases = {
  {"flag", true, true},
  {"count", 42, 42},
  {"count", -7, -7},
  {"big", 9007199254740993, 9007199254740993},      -- beyond a double's exact range
  {"big", math.mininteger, math.mininteger},
  {"serial", -1, -1},                                -- uint64 max, as its bit pattern
  {"serial", 2.0^63, math.mininteger},               -- a non-negative float below 2^64
  {"ratio", 0.25, 0.25},
  {"precise", 1 / 3, 1 / 3},
  {"label", "héllo 世界", "héllo 世界"},
  {"wide", "wide 世界 😀", "wide 世界 😀"},
  {"suit", Test.Suit.Wild, 6},
}
for _, c in ipairs(cases) do
  g[c[1]] = c[2]
  t.eq(g[c[1]], c[3], c[1])
end
t.eq(math.type(g.count), "integer", "int reads as a Lua integer")
t.eq(math.type(g.big), "integer", "int64 reads as a Lua integer")
t.eq(math.type(g.ratio), "float", "float reads as a Lua float")
t.eq(math.type(g.suit), "integer", "enums read back as integers")
-- UTF-8 becomes UTF-16 code units in C++: the emoji is a surrogate pair.
g.wide = "a😀"
t.eq(g:WideLength(), 3, "UTF-16 code units")
t.fails("out of range", function() g.serial = -1.5 end)
t.fails("integer expected", function() g.count = "many" end)
t.fails("Engine.Vector3 expected, got Test.Gadget", function() g.offset = Test.Gadget() end)
t.eq(Test.Suit.Low, 1, "enum member")
t.eq(Test.Suit.High, 2, "enum member")

-- Value types are copies; changing the copy leaves the member alone.
g.offset = Engine.Vector3(1, 2, 3)
local o = g.offset
o.x = 100
t.eq(g.offset.x, 1.0, "value type read is a copy")
t.eq(Engine.Vector3(1, 2, 3) + Engine.Vector3(1, 1, 1), Engine.Vector3(2, 3, 4), "vector arithmetic")
t.eq(Engine.Vector3(1, 2, 3) * 2, Engine.Vector3(2, 4, 6), "vector times number")
t.eq(2 * Engine.Vector2(1, 2), Engine.Vector2(2, 4), "number times vector")
t.eq(-Engine.Vector3(1, 0, 0), Engine.Vector3(-1, 0, 0), "unary minus")
t.eq(Engine.Vector3(2, 4, 6) / 2, Engine.Vector3(1, 2, 3), "vector divided by number")
t.eq(Engine.Vector3(3, 3, 3) - Engine.Vector3(1, 2, 3), Engine.Vector3(2, 1, 0), "vector difference")
t.eq(Engine.Color(1, 0.5, 0.25, 1) * Engine.Color(0.5, 0.5, 1, 1), Engine.Color(0.5, 0.25, 0.25, 1), "colour product")
local turned = Engine.Quaternion.Euler(0, 0, 90) * Engine.Vector3(1, 0, 0)
t.near(turned.x, 0, "rotation x")
t.near(turned.y, 1, "rotation y")
t.eq(Engine.Vector3(1, 2, 3) == Engine.Vector3(1, 2, 3.5), false, "inequality")
t.eq(tostring(Engine.Vector3(1, 2.5, 3)), "(1, 2.5, 3)", "tostring")
t.fails("cannot add", function() return Engine.Vector3() + 1 end)

-- Records keep reference semantics, and the same record is the same Lua value.
local child = Test.Gadget(5)
g.partner = child
t.eq(g.partner, child, "record identity")
g.partner.count = 11
t.eq(child.count, 11, "a record read from a member is the record itself")

-- Read-only and write-only properties refuse the wrong access clearly.
t.eq(g.secret, 7, "read-only property")
t.fails("property 'secret' of Test.Gadget is read-only", function() g.secret = 1 end)
g.written = 12
t.eq(g.writtenValue, 12, "write-only property set")
t.fails("property 'written' of Test.Gadget is write-only", function() return g.written end)
t.fails("Test.Gadget has no member 'nope'", function() g.nope = 1 end)
t.eq(g.nope, nil, "unknown member reads as nil")

-- Overloads are chosen by the Lua argument types at call time.
local picks = {
  {{1}, "int"}, {{1.5}, "float"}, {{"x"}, "string"}, {{child}, "Gadget"},
  {{Engine.Vector3()}, "Vector3"}, {{1, 2}, "int,int"},
}
for _, p in ipairs(picks) do
  t.eq(g:Pick(table.unpack(p[1])), p[2], "overload for " .. p[2])
end
t.fails("no overload of Pick takes (boolean)", function() g:Pick(true) end)
t.fails("Add expects 2 arguments, got 1", function() g:Add(1) end)
t.fails("self expected", function() g.Add(1, 2) end)
t.eq(g:Add(2, 3), 5, "method")

-- Statics with a dot, constructors as calls of the class table.
local before = Test.Gadget.made
Test.Gadget()
t.eq(Test.Gadget.made, before + 1, "static field")
t.eq(Test.Gadget(9).count, 9, "constructor overload")
t.fails("Test.Widget is a component", function() return Test.Widget() end)
t.eq(Engine.Vector3.Dot(Engine.Vector3(1, 0, 0), Engine.Vector3(2, 0, 0)), 2.0, "static method")
t.eq(Engine.Vector3.up, Engine.Vector3(0, 1, 0), "static property")

-- Members are found by the address of their interned name. A long name (Lua interns up to
-- 40 bytes), a name made at run time and keys of other types find the same members.
local long = Test.Gadget(5)
t.eq(long.countUnderANameTooLongForLuaToInternItsText, 5, "a field with a long name")
long.countUnderANameTooLongForLuaToInternItsText = 8
t.eq(long.count, 8, "written through its long name")
t.eq(long:AddUnderANameTooLongForLuaToInternItsText(2, 3), 5, "a method with a long name")
t.eq(long["co" .. "unt"], 8, "a name made at run time")
t.eq(long["Mi" .. "x"](long, 2, 1), 2, "a method by a name made at run time")
t.eq(long["no" .. "Such"], nil, "a made name that is no member")
t.eq(long[1], nil, "a number key")
t.eq(long[2.5], nil, "a float key")
t.eq(long[true], nil, "a boolean key")

print("members ok")
