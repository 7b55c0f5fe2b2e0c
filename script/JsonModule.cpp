/*
 * Gives scripts a rapidjson module that turns JSON text into Lua values and back. Decoding feeds
 * parser events to a handler that builds the tables directly on the Lua stack, while encoding
 * walks a value recursively into a RapidJSON writer. The module functions share three upvalues: a
 * unique null value and two marker tables used as metatables, all recognised by identity. They let
 * null and the empty object survive a round trip, which plain Lua tables could not express.
 */
#include "script/JsonModule.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Json.h"
#include "script/SafeCall.h"

namespace engine::script {

namespace {

// Deeper documents are refused rather than risk the C stack or the Lua stack.
constexpr size_t kMaxDepth = 200;

// Upvalues of decode and encode.
constexpr int kNull = 1;
// The marks are empty tables without metamethods, so setting one as a metatable changes nothing in
// how a script uses the table.
constexpr int kObjectMark = 2;
constexpr int kArrayMark = 3;

// Builds Lua values straight from the parser's events: the containers being
// filled stay on the Lua stack, their kinds and counts in frames.
struct DecodeHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DecodeHandler> {
  // One frame for each container still open. count is the last index filled in an array and stays
  // 0 for an object.
  struct Frame {
    bool array;
    lua_Integer count;
  };
  lua_State* L;
  std::vector<Frame> frames;

  explicit DecodeHandler(lua_State* state) : L(state) { frames.reserve(16); }

  // Stores the finished value on top into the container being filled. In an array the table lies
  // just below it; in an object the key lies between, so the table is at -3. With no open
  // container the value is the whole document and stays on the stack as the result.
  bool attach() {
    if (frames.empty()) return true;
    Frame& f = frames.back();
    if (f.array)
      lua_rawseti(L, -2, ++f.count);
    else
      lua_rawset(L, -3);
    return true;
  }
  bool open(bool array) {
    // Makes room for the table and for the key, value or mark that will sit above it. Returning
    // false tells the parser to stop.
    if (!lua_checkstack(L, 4)) return false;
    lua_newtable(L);
    frames.push_back({array, 0});
    return true;
  }
  bool Null() {
    // A nil would erase the field or leave a hole in the array, so the null value stands in for
    // it.
    lua_pushvalue(L, lua_upvalueindex(kNull));
    return attach();
  }
  bool Bool(bool b) {
    lua_pushboolean(L, b);
    return attach();
  }
  bool Int64(int64_t i) {
    lua_pushinteger(L, i);
    return attach();
  }
  bool Uint64(uint64_t u) {
    // Above the integer range the value stays a number rather than wrapping negative.
    if (u > static_cast<uint64_t>(INT64_MAX))
      lua_pushnumber(L, static_cast<lua_Number>(u));
    else
      lua_pushinteger(L, static_cast<lua_Integer>(u));
    return attach();
  }
  bool Double(double d) {
    lua_pushnumber(L, d);
    return attach();
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return attach();
  }
  // The key waits on the stack until its value arrives, and attach() then consumes both. In
  // {"a":[1]} it stays below the inner array until that is complete.
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L, s, n);
    return true;
  }
  bool StartObject() { return open(false); }
  bool EndObject(rapidjson::SizeType members) {
    // The frame goes first, so that attach() sees the parent and stores the finished table there.
    frames.pop_back();
    // An empty object stays an object when encoded again.
    if (members == 0) {
      lua_pushvalue(L, lua_upvalueindex(kObjectMark));
      lua_setmetatable(L, -2);
    }
    return attach();
  }
  bool StartArray() { return open(true); }
  // An empty array needs no mark, since an empty table without a metatable encodes as [].
  bool EndArray(rapidjson::SizeType) {
    frames.pop_back();
    return attach();
  }
};

int Decode(lua_State* L) {
  // The type is tested because lua_tolstring would also accept a number and convert it.
  if (lua_type(L, 1) != LUA_TSTRING) throw ScriptError("rapidjson.decode: string expected, got " + DescribeValue(L, 1));
  size_t len = 0;
  const char* text = lua_tolstring(L, 1, &len);
  const int base = lua_gettop(L);
  DecodeHandler handler(L);
  json::Options options;
  options.maxDepth = kMaxDepth;
  json::Result result = json::ParseSax(std::string_view(text, len), handler, options);
  if (!result.ok) {
    // A failed parse can leave half-built tables and a waiting key on the stack, and this drops
    // them all.
    lua_settop(L, base);
    throw ScriptError("rapidjson.decode: " + result.message + " at offset " + std::to_string(result.offset));
  }
  return 1;
}

bool ValidUtf8(const char* s, size_t n) {
  rapidjson::MemoryStream in(s, n);
  rapidjson::StringBuffer sink;  // Validate copies what it reads
  // The end is judged by position, not by a zero byte, so strings with embedded zeros are checked
  // to their full length.
  while (in.Tell() < n)
    if (!rapidjson::UTF8<>::Validate(in, sink)) return false;
  return true;
}

// Writes the value at idx (absolute). Containers on the current path are in `path`, to refuse cycles.
template <class Writer>
void EncodeValue(lua_State* L, int idx, Writer& w, std::vector<const void*>& path) {
  switch (lua_type(L, idx)) {
    case LUA_TNIL:
      w.Null();
      return;
    case LUA_TBOOLEAN:
      w.Bool(lua_toboolean(L, idx));
      return;
    case LUA_TNUMBER: {
      // Integers are written by their own path, so values beyond 2^53 keep every digit instead of
      // being rounded through a double.
      if (lua_isinteger(L, idx)) {
        w.Int64(lua_tointeger(L, idx));
        return;
      }
      double d = lua_tonumber(L, idx);
      if (!std::isfinite(d)) throw ScriptError("rapidjson.encode: cannot encode NaN or infinity");
      w.Double(d);
      return;
    }
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      if (!ValidUtf8(s, n)) throw ScriptError("rapidjson.encode: string is not valid UTF-8");
      w.String(s, static_cast<rapidjson::SizeType>(n));
      return;
    }
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA:
      if (lua_rawequal(L, idx, lua_upvalueindex(kNull))) {
        w.Null();
        return;
      }
      throw ScriptError(std::string("rapidjson.encode: cannot encode a ") + luaL_typename(L, idx));
    case LUA_TTABLE:
      break;
    default:
      throw ScriptError(std::string("rapidjson.encode: cannot encode a ") + luaL_typename(L, idx));
  }
  const void* self = lua_topointer(L, idx);
  // path holds only the tables that enclose this one. A table that appears twice side by side is
  // therefore no cycle and is written twice.
  for (const void* p : path)
    if (p == self) throw ScriptError("rapidjson.encode: the table contains a cycle");
  // path.size() counts the containers already open, so 200 nested tables pass and the 201st is
  // refused.
  if (path.size() >= kMaxDepth || !lua_checkstack(L, 6))
    throw ScriptError("rapidjson.encode: nesting deeper than " + std::to_string(kMaxDepth));
  path.push_back(self);

  // An array when the keys are exactly 1..n; object()/array() decide for empty tables.
  lua_Integer count = 0, maxKey = 0;
  bool onlyPositiveIntegers = true;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    // Only the value is popped, as lua_next needs the key to find the next entry.
    lua_pop(L, 1);
    ++count;
    if (lua_isinteger(L, -1) && lua_tointeger(L, -1) > 0) {
      if (lua_tointeger(L, -1) > maxKey) maxKey = lua_tointeger(L, -1);
    } else {
      onlyPositiveIntegers = false;
    }
  }
  // Keys are distinct, so positive integers whose largest equals their count must be exactly 1..n.
  // Keys 1, 2, 3 give an array; keys 1, 2, 4 have maximum 4 but count 3 and give an object.
  bool array = onlyPositiveIntegers && maxKey == count;
  // The mark matters only for an empty table: one filled with 1..n is written as an array even if
  // object() marked it. Without a metatable, or with any other one, an empty table becomes [].
  if (count == 0 && lua_getmetatable(L, idx)) {
    array = !lua_rawequal(L, -1, lua_upvalueindex(kObjectMark));
    lua_pop(L, 1);
  }
  if (array) {
    w.StartArray();
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, idx, i);
      // The recursion needs an absolute index, because it pushes more values and a negative one
      // would then point elsewhere.
      EncodeValue(L, lua_gettop(L), w, path);
      lua_pop(L, 1);
    }
    w.EndArray();
  } else {
    // Keys in sorted order, so the same table always encodes to the same text.
    struct Key {
      // text is what gets written and sorted, while integer and number keep the original key for
      // the lookup. Key 10 becomes "10", which sorts before "2".
      std::string text;
      bool integer;
      lua_Integer number;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(count));
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
      lua_pop(L, 1);
      // The type is tested before lua_tolstring, which would turn a number key into a string in
      // place and confuse the next lua_next.
      if (lua_type(L, -1) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        if (!ValidUtf8(s, n)) throw ScriptError("rapidjson.encode: key is not valid UTF-8");
        keys.push_back({std::string(s, n), false, 0});
      } else if (lua_isinteger(L, -1)) {
        keys.push_back({std::to_string(lua_tointeger(L, -1)), true, lua_tointeger(L, -1)});
      } else {
        throw ScriptError(std::string("rapidjson.encode: a table key must be a string or an integer, got ") +
                          DescribeValue(L, -1));
      }
    }
    // Sorting also puts equal texts side by side, so comparing neighbours is enough to find
    // duplicates.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
    // 1 and "1" would both write the key "1".
    for (size_t i = 1; i < keys.size(); ++i)
      if (keys[i].text == keys[i - 1].text) throw ScriptError("rapidjson.encode: duplicate key \"" + keys[i].text + "\"");
    w.StartObject();
    for (const Key& k : keys) {
      w.Key(k.text.data(), static_cast<rapidjson::SizeType>(k.text.size()));
      if (k.integer) {
        lua_rawgeti(L, idx, k.number);
      } else {
        lua_pushlstring(L, k.text.data(), k.text.size());
        lua_rawget(L, idx);
      }
      EncodeValue(L, lua_gettop(L), w, path);
      lua_pop(L, 1);
    }
    w.EndObject();
  }
  // Taken off again so that a later sibling may refer to the same table.
  path.pop_back();
}

int Encode(lua_State* L) {
  // Tells encode() from encode(nil): the first is an error, the second writes null.
  if (lua_isnone(L, 1)) throw ScriptError("rapidjson.encode: a value expected");
  const bool pretty = lua_toboolean(L, 2);
  rapidjson::StringBuffer buffer;
  std::vector<const void*> path;
  if (pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    EncodeValue(L, 1, writer, path);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EncodeValue(L, 1, writer, path);
  }
  lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
  return 1;
}

// object() / array(): a new empty table (or the given one) marked for encoding.
int MarkObject(lua_State* L) {
  // An argument that is not a table is dropped and a new table takes its place. A given table is
  // marked itself, not copied, and loses any metatable it had.
  if (!lua_istable(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  }
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(kObjectMark));
  lua_setmetatable(L, 1);
  return 1;
}

int MarkArray(lua_State* L) {
  if (!lua_istable(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  }
  lua_settop(L, 1);
  // Replaces an object mark too, so an empty table that came from decoding {} can be turned into
  // [].
  lua_pushvalue(L, lua_upvalueindex(kArrayMark));
  lua_setmetatable(L, 1);
  return 1;
}

int NullToString(lua_State* L) {
  lua_pushliteral(L, "rapidjson.null");
  return 1;
}

}  // namespace

int OpenJsonModule(lua_State* L) {
  lua_newtable(L);  // module
  const int module = lua_gettop(L);
  // null: a unique userdata that prints as rapidjson.null
  lua_newuserdata(L, 1);
  lua_newtable(L);
  lua_pushcfunction(L, &NullToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushliteral(L, "rapidjson.null");
  lua_setfield(L, -2, "__name");
  lua_setmetatable(L, -2);
  const int null = lua_gettop(L);
  lua_newtable(L);
  const int objectMark = lua_gettop(L);
  lua_newtable(L);
  const int arrayMark = lua_gettop(L);

  struct Fn {
    const char* name;
    lua_CFunction fn;
  };
  const Fn functions[] = {{"decode", &SafeCFunction<&Decode>},
                          {"encode", &SafeCFunction<&Encode>},
                          {"object", &MarkObject},
                          {"array", &MarkArray}};
  for (const Fn& f : functions) {
    // The push order must match kNull, kObjectMark and kArrayMark, as lua_pushcclosure numbers the
    // upvalues from 1 in that order.
    lua_pushvalue(L, null);
    lua_pushvalue(L, objectMark);
    lua_pushvalue(L, arrayMark);
    lua_pushcclosure(L, f.fn, 3);
    lua_setfield(L, module, f.name);
  }
  lua_pushvalue(L, null);
  lua_setfield(L, module, "null");
  // Leaves only the module table on top for require. The marks live on as upvalues of the
  // functions.
  lua_settop(L, module);
  return 1;
}

}  // namespace engine::script
