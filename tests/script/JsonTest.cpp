// The "rapidjson" module from C++: the Lua-level cases live in lua/json.lua.
#include <gtest/gtest.h>

#include "script/Environment.h"

namespace {

using engine::script::Environment;

TEST(JsonModule, MalformedInputNamesTheOffset) {
  Environment env;
  env.DoString("json = require('rapidjson')");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"a":})", "Invalid value at offset 5"},
      {R"({"a" 1})", "Missing a colon after a name of object member at offset 5"},
      {R"([1,2)", "at offset 4"},
      {R"({"a":1}})", "The document root must not be followed by other values at offset 7"},
  };
  for (const Case& c : cases) {
    env.Set("text", std::string(c.text));
    env.DoString("ok, err = pcall(json.decode, text)");
    EXPECT_EQ(env.Get<bool>("ok"), false) << c.text;
    auto err = env.Get<std::string>("err");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(c.message), std::string::npos) << c.text << " -> " << *err;
  }
  EXPECT_EQ(lua_gettop(env.state()), 0);
}

TEST(JsonModule, DeepNestingIsRefusedNotOverflowed) {
  Environment env;
  env.DoString(R"(
    local json = require('rapidjson')
    local ok, err = pcall(json.decode, string.rep('[', 100000))
    assert(not ok and err:find('nesting deeper than'), err)
    local t = {}
    local cur = t
    for i = 1, 100000 do cur[1] = {} cur = cur[1] end
    ok, err = pcall(json.encode, t)
    assert(not ok and err:find('nesting deeper than'), err)
  )");
}

}  // namespace
