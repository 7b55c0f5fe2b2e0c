-- The built-in "rapidjson" module.
local t = require("testlib")
local json = require("rapidjson")

-- decode: {text, check}
local decodes = {
  {'{"a":1,"b":[true,false,null],"c":"x"}', function(v)
    t.eq(v.a, 1, "object field")
    t.eq(math.type(v.a), "integer", "integers stay integers")
    t.eq(v.b[1], true, "array is a sequence")
    t.eq(v.b[3], json.null, "null is the sentinel")
    t.eq(#v.b, 3, "null keeps its place")
  end},
  {'[1.5, -2, 1e3, 9007199254740993]', function(v)
    t.eq(v[1], 1.5, "float")
    t.eq(v[2], -2, "negative")
    t.eq(math.type(v[3]), "float", "exponent is a float")
    t.eq(v[4], 9007199254740993, "64-bit integer exactly")
  end},
  {'"\\u00e9\\ud83d\\ude00 世界"', function(v) t.eq(v, "é😀 世界", "escapes and UTF-8") end},
  {'[]', function(v) t.eq(next(v), nil, "empty array") end},
  {'  {"nested":{"deep":[[[]]]}}  ', function(v) t.eq(type(v.nested.deep[1][1]), "table", "nesting") end},
}
for i, c in ipairs(decodes) do c[2](json.decode(c[1])) end

-- malformed input: {text, fragment of the error}
local bad = {
  {'{"a":', "at offset 5"},
  {'[1,2', "at offset 4"},
  {'{"a" 1}', "at offset 5"},
  {'tru', "at offset"},
  {'', "at offset 0"},
  {'[1] x', "at offset 4"},
  {'"\xff"', "at offset"},
  {string.rep("[", 1000), "nesting deeper than"},
}
for _, c in ipairs(bad) do t.fails(c[2], json.decode, c[1]) end
t.fails("string expected", json.decode, 42)

-- encode: arrays when keys are 1..n, objects otherwise
t.eq(json.encode({1, 2, 3}), "[1,2,3]", "array")
t.eq(json.encode({a = "x"}), '{"a":"x"}', "object")
t.eq(json.encode({[1] = "a", [3] = "c"}), '{"1":"a","3":"c"}', "sparse keys make an object")
t.eq(json.encode({b = 1, a = 2, c = {z = 1, y = 2}}), '{"a":2,"b":1,"c":{"y":2,"z":1}}', "keys in sorted order")
t.eq(json.encode({1, json.null, 3}), "[1,null,3]", "null sentinel")
t.eq(json.encode(json.object()), "{}", "empty object")
t.eq(json.encode({}), "[]", "empty table")
t.eq(json.encode(2.5), "2.5", "number")
t.eq(json.encode("é\"\n"), '"é\\"\\n"', "string escapes, UTF-8 kept")
local cyclic = {}
cyclic.self = cyclic
t.fails("cycle", json.encode, cyclic)
t.fails("must be a string or an integer", json.encode, {[true] = 1})
t.fails("cannot encode a function", json.encode, {print})
t.fails("not valid UTF-8", json.encode, "\xff")
t.fails("NaN", json.encode, 0 / 0)

-- round trips keep structure and UTF-8
local samples = {
  {name = "Ünïcødé ✓ 中文 😀", list = {1, 2.25, "three", {deep = true}}, empty = json.object()},
  {"a", {"b", {"c"}}},
}
for _, s in ipairs(samples) do
  local text = json.encode(s)
  t.eq(json.encode(json.decode(text)), text, "round trip")
end
t.eq(json.decode(json.encode({s = "Ünïcødé 😀"})).s, "Ünïcødé 😀", "UTF-8 round trip")
assert(json.encode({a = {1}}, true):find("\n"), "pretty output")

-- Exponents past 308 on values in range read as their values; strings keep
-- their text, and later error offsets are those of the text given.
t.eq(json.decode("0e400"), 0, "0e400 is zero")
local big = json.decode('{"a": "0e400", "b": 0.0e500, "c": -0e999, "d": 0.000001e310, "e": "\\"1e999"}')
t.eq(big.a, "0e400", "a string is left alone")
t.eq(big.b, 0, "zero with a large exponent")
t.eq(math.type(big.b), "float", "still a float")
t.eq(1 / big.c, -math.huge, "negative zero")
t.eq(big.d, 1e304, "small digits, large exponent")
t.eq(big.e, '"1e999', "an escaped quote does not end the string")
t.fails("at offset 14", json.decode, "[0.0000e4000, x]")
t.fails("too big", json.decode, "[1e309]")

print("json ok")
