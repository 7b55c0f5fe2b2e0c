#pragma once
// One Lua 5.3 state with the standard libraries, the binding layer, the
// built-in modules and the module loaders. Host code reads script tables
// through it by dotted path and binds script functions to typed delegates.
#include <functional>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/Delegate.h"
#include "script/LuaRef.h"
#include "script/SafeCall.h"
#include "script/Stack.h"

namespace engine::script {

class Binding;

// Chunks run under a name other than their file's (a module of a folder package is
// "Lua.Main"): error messages and tracebacks then name the file beside the chunk,
// `[string "Lua.Main"]:10 (luacode/Assets/LuaCode/Lua/Main.lua:10)`.
void SetChunkFile(std::string_view chunkName, std::string_view file);
bool HasChunkFiles();
std::string NameChunkFiles(std::string_view message);

namespace detail {
// Pushes the value at `path` (dot separated, looked up with metamethods) below root,
// the globals when root is empty. False, with nothing pushed, when a step is nil.
// Throws ScriptError when a metamethod fails.
bool PushPath(lua_State* L, const LuaRef* root, std::string_view path);
// Assigns the value on top of the stack (popped) at path; intermediate tables must exist.
void AssignPath(lua_State* L, const LuaRef* root, std::string_view path);

// Pops the value on top on scope exit, whatever happens in between.
struct PopOnExit {
  lua_State* L;
  int count;
  ~PopOnExit() { lua_pop(L, count); }
};

template <class T>
std::optional<T> ReadPath(lua_State* L, const LuaRef* root, std::string_view path) {
  if (!L || !PushPath(L, root, path)) return std::nullopt;
  PopOnExit pop{L, 1};
  T out{};
  if (!Stack<T>::read(L, -1, out)) return std::nullopt;
  return out;
}
}  // namespace detail

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  LuaTable(lua_State* L, int idx) : LuaRef(L, lua_type(L, idx) == LUA_TTABLE ? idx : 0) {}

  // A field (or a dotted path of fields) of this table; empty when missing or of another type.
  template <class T>
  std::optional<T> Get(std::string_view path) const {
    return detail::ReadPath<T>(state(), this, path);
  }
  template <class T>
  T GetOr(std::string_view path, T fallback) const {
    auto v = Get<T>(path);
    return v ? std::move(*v) : std::move(fallback);
  }
  template <class T>
  void Set(std::string_view path, const T& value) const {
    lua_State* L = state();
    if (!L) return;
    Stack<T>::push(L, value);
    detail::AssignPath(L, this, path);
  }
  // The table's function `name`, bound to be called with the table first.
  template <class Signature>
  Delegate<Signature> GetMethod(std::string_view name) const {
    auto fn = Get<LuaFunction>(name);
    return fn ? Delegate<Signature>(*this, std::move(*fn)) : Delegate<Signature>();
  }
  // The function `name` of this table, called without the table.
  template <class Signature>
  Delegate<Signature> GetFunction(std::string_view name) const {
    auto fn = Get<LuaFunction>(name);
    return fn ? Delegate<Signature>(std::move(*fn)) : Delegate<Signature>();
  }
  // The raw length (#t without metamethods).
  size_t Length() const;
  // The same table, or empty when ref holds something else.
  static LuaTable FromRef(const LuaRef& ref) {
    LuaTable out;
    if (ref.type() == LUA_TTABLE) static_cast<LuaRef&>(out) = ref;
    return out;
  }
};

template <>
struct Stack<LuaTable> {
  static void push(lua_State* L, const LuaTable& v) { v.push(L); }
  static bool read(lua_State* L, int idx, LuaTable& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    out = LuaTable(L, idx);
    return true;
  }
};

template <>
struct Stack<LuaFunction> {
  static void push(lua_State* L, const LuaFunction& v) { v.push(L); }
  static bool read(lua_State* L, int idx, LuaFunction& out) {
    if (lua_type(L, idx) != LUA_TFUNCTION) return false;
    out = LuaFunction(L, idx);
    return true;
  }
};

template <>
struct Stack<LuaRef> {
  static void push(lua_State* L, const LuaRef& v) { v.push(L); }
  static bool read(lua_State* L, int idx, LuaRef& out) {
    out = LuaRef(L, idx);
    return true;
  }
};

// The text of a module a custom loader found.
struct ModuleSource {
  std::string code;
  std::string chunkName;  // empty: the module name
};

class LuaBlockPool;

class Environment {
 public:
  struct Options {
    bool bindRegistry = true;  // every registered class, enum and the core helpers
    bool runCreatedHooks = true;
    // Bytes the state may hold; 0 for no limit but the system's. Tests set one
    // to run a script out of memory.
    size_t memoryLimit = 0;
  };
  // Kept by the state's allocator, so a C++ call under way when memory runs out
  // can finish and release what it owns before the script hears of it.
  static constexpr size_t kMemoryReserve = 256 * 1024;

  Environment();
  explicit Environment(Options options);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  lua_State* state() const { return L_; }
  // Bytes the state holds now, and the limit (0: none) past which it may
  // take only the reserve; see Options::memoryLimit.
  size_t memoryUsed() const;
  void SetMemoryLimit(size_t bytes);
  // The allocator's pool of the state's blocks (what it took from the heap).
  const LuaBlockPool& blockPool() const;
  static Environment* From(lua_State* L);
  static std::shared_ptr<StateLink> LinkOf(lua_State* L);
  Binding* binding() const { return binding_.get(); }

  // Runs a chunk; a syntax or run-time error throws ScriptError with the traceback.
  void DoString(std::string_view code, std::string_view chunkName = "=(string)");
  void DoChunk(std::string_view bytes, std::string_view chunkName);
  // Compiles a chunk without running it; throws ScriptError on a syntax error.
  LuaFunction Load(std::string_view bytes, std::string_view chunkName);

  // A global or a dotted path from the globals ("SlotsGameLua.m_nSimuTableRemainMoneyPerSpin").
  template <class T>
  std::optional<T> Get(std::string_view path) const {
    return detail::ReadPath<T>(L_, nullptr, path);
  }
  template <class T>
  void Set(std::string_view path, const T& value) {
    Stack<T>::push(L_, value);
    detail::AssignPath(L_, nullptr, path);
  }
  LuaTable Globals() const;
  LuaTable NewTable();

  // A custom loader runs before the standard searchers; it returns nothing for names it does not serve.
  using ModuleLoader = std::function<std::optional<ModuleSource>(std::string_view name)>;
  // `describeMiss`, when given, says what the loader looked for when it has no module
  // ("no entry 'Assets/x.lua.txt' in bundle ..."); require's error shows it first.
  using MissDescriber = std::function<std::string(std::string_view name)>;
  void AddLoader(ModuleLoader loader, MissDescriber describeMiss = {});
  // Runs custom loader `index` (the searchers call this).
  std::optional<ModuleSource> RunLoader(size_t index, std::string_view name);
  std::string DescribeMiss(size_t index, std::string_view name) const;
  // A built-in module, opened on first require (package.preload).
  void AddBuiltin(std::string_view name, lua_CFunction open);

  // Runs for every environment made after registration, once its bindings are in place,
  // so the host can add its own. Returns an id for RemoveCreatedHook.
  using CreatedHook = std::function<void(Environment&)>;
  static int AddCreatedHook(CreatedHook hook);
  static void RemoveCreatedHook(int id);

 private:
  struct Allocator;
  friend bool detail::RestoreReserve(lua_State* L);
  std::unique_ptr<Allocator> allocator_;  // outlives the state it serves
  lua_State* L_ = nullptr;
  std::shared_ptr<StateLink> link_;
  std::unique_ptr<Binding> binding_;
  std::vector<ModuleLoader> loaders_;
  std::vector<MissDescriber> missDescribers_;
};

}  // namespace engine::script

// Reflection conversions for host members of these types.
#include "script/ScriptConvert.h"
