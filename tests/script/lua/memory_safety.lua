-- Uses that once reached freed memory or gave wrong results; under AddressSanitizer a fault aborts the run.
local t = require("testlib")

-- A list taken from inside a list finds its element through the outer list on every use.
local g = Test.Gadget()
g.rows:Add({1, 2})
local inner = g.rows[0]
for i = 1, 64 do g.rows:Add({i}) end  -- the outer storage moves
t.eq(inner[1], 2, "inner list after the outer one grew")
inner:Add(3)
t.eq(g.rows[0].Count, 3, "writes through the inner proxy reach the host")
g.rows:RemoveAt(0)
t.eq(inner[0], 1, "after an erase the proxy stands for what is now at its index")
g.rows:Clear()
t.fails("no longer has an index 0", function() return inner[0] end)
t.fails("no longer has an index 0", function() inner:Add(1) end)
t.fails("no longer has an index 0", function() return #inner end)

-- A list inside a dictionary, and the pool's queues keyed by length.
g.groups:Add("a", {7})
local a = g.groups["a"]
for i = 1, 64 do g.groups:Add("k" .. i, {i}) end
t.eq(a[0], 7, "inner list after the dictionary grew")
g.groups:Remove("a")
t.fails("no longer has its key", function() return a[0] end)
g.groups:Add("b", {8})
local b = g.groups["b"]
g.groups:Clear()
t.fails("no longer has its key", function() return b.Count end)

local pool = ArrayGCPool_Vector3()
pool:recycle(pool:Pop(3))
local queue = pool.mPoolQueue[3]
t.eq(queue.Count, 1, "the queue of length 3")
pool:release()
t.fails("no longer has its key", function() return queue[0] end)

-- __gc run by a script, twice, leaves a box that reports its state instead of freeing again.
local mt = debug.getmetatable(g)
mt.__gc(g)
mt.__gc(g)
t.fails("released", function() return g.count end)
t.fails("released", function() g:Add(1, 2) end)
local go = Engine.SceneObject("gc twice")
local omt = debug.getmetatable(go)
omt.__gc(go)
omt.__gc(go)
t.fails("released", function() return go.name end)
local list = Test.Gadget().numbers
local lmt = debug.getmetatable(list)
lmt.__gc(list)
lmt.__gc(list)
t.fails("released", function() return list.Count end)
t.eq(tostring(list), "list or dictionary (released)", "tostring of a released list")
collectgarbage()
collectgarbage()

-- One record seen first as its base class and then as itself shows its own members.
local holder = Test.ShapeHolder()
local asShape = holder.asShape
t.eq(asShape.corners, 4, "base member")
local asSquare = holder.asSquare
t.eq(asSquare.side, 2, "derived member after the base was seen first")
t.eq(rawequal(asShape, asSquare), true, "one record is one Lua value")
t.eq(holder.asShape.side, 2, "read again as its base, it keeps its derived members")

-- Integers that do not fit a parameter or field are refused, naming where.
local h = Test.Gadget()
t.fails("Add: argument 2: 4294967296 is out of range for a 32-bit integer", function() h:Add(1, 4294967296) end)
t.fails("Add: argument 1: -2147483649 is out of range", function() h:Add(-2147483649, 0) end)
t.fails("Test.Gadget.count: 3000000000 is out of range", function() h.count = 3000000000 end)
t.fails("out of range", function() h.count = 1e300 end)
h.count = -2147483648
t.eq(h.count, -2147483648, "the smallest 32-bit integer fits")
h.big = 4294967296
t.eq(h.big, 4294967296, "a 64-bit field takes it")

-- Member functions are made per class. One taken from a class works on an instance of a
-- class that has the member too, and anything else is refused before it is read as an instance.
local shape, square = Test.Shape(), Test.Square()
square.corners = 4
local shapeCorners, squareCorners = shape.Corners, square.Corners
t.eq(shapeCorners(square), 4, "a base's method on a derived instance")
t.eq(squareCorners(square), 4, "the inherited method on its own class")
t.eq(squareCorners(shape), 0, "an inherited method on the class it comes from")
t.fails("not a Test.Shape", function() shapeCorners(Test.Gadget()) end)
t.fails("self expected", function() squareCorners(io.stdout) end)
t.fails("self expected", function() squareCorners({}) end)
local smt = debug.getmetatable(square)
t.eq(smt.__index(square, "side"), 2, "the metatable's own index")
t.eq(debug.getmetatable(shape).__index(square, "corners"), 4, "a base's index on a derived instance")
t.fails("self expected", function() return smt.__index(io.stdout, "side") end)
t.fails("not a Test.Square", function() return smt.__index(shape, "side") end)
t.fails("self expected", function() smt.__newindex(io.stdout, "side", 1) end)
t.fails("not a Test.Square", function() smt.__newindex(shape, "side", 1) end)
t.eq(shape.side, nil, "the base has no derived member")

-- A base that does not start its derived record: every use of the base's members moves
-- the pointer to it, on the first call and on every later one.
local tile = Test.Tile()
tile.corners = 6
for _ = 1, 3 do t.eq(tile:Corners(), 6, "a base's method on a record whose base lies further in") end
t.eq(tile.corners, 6, "a base's field there")
t.eq(tile.size, 3, "its own field")
t.eq(shapeCorners(tile), 6, "the base's own closure on it")

-- A list field read twice is one proxy; a proxy released by a script's __gc is not given again.
local keeper = Test.Gadget()
keeper.numbers:Add(5)
local first = keeper.numbers
t.eq(rawequal(first, keeper.numbers), true, "the same proxy on the next read")
t.eq(rawequal(keeper.scores, keeper.scores), true, "dictionaries too")
t.eq(rawequal(first, Test.Gadget().numbers), false, "another instance, another proxy")
debug.getmetatable(first).__gc(first)
local again = keeper.numbers
t.eq(rawequal(first, again), false, "a released proxy is replaced")
t.eq(again[0], 5, "the new proxy reads the field")
