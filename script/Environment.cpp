#include "script/Environment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "script/Binding.h"
#include "script/JsonModule.h"
#include "script/LuaBlockPool.h"

namespace engine::script {

namespace {

// The mutex guards both the map and nextId. Ids only grow, so walking the map visits the hooks in
// the order they were registered.
struct HookList {
  std::mutex mutex;
  std::map<int, Environment::CreatedHook> hooks;
  int nextId = 1;
};
// The list is built on first use, so a hook can be registered even from a static initializer
// elsewhere.
HookList& hookList() {
  static HookList list;
  return list;
}

// print(...) writes one info line to the engine log, arguments separated by tabs.
int Print(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    // luaL_tolstring honours __tostring and pushes the text, and luaL_addvalue pops it again,
    // which keeps the stack balanced for the buffer. print(1, nil) logs "1", a tab and "nil".
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  Log::Info(std::string_view(text, len));
  return 0;
}

// Walks path from the value at index 1 (the globals when nil); runs protected.
int LookupPath(lua_State* L) {
  size_t len = 0;
  const char* path = lua_tolstring(L, 2, &len);
  if (lua_isnil(L, 1)) {
    lua_pushglobaltable(L);
    lua_replace(L, 1);
  }
  lua_settop(L, 2);
  // The top slot holds the value reached so far. For "a.b" it is the root, then root.a, then
  // root.a.b, and each step removes the parent it came from.
  lua_pushvalue(L, 1);
  const char* end = path + len;
  const char* seg = path;
  for (;;) {
    const char* dot = static_cast<const char*>(std::memchr(seg, '.', end - seg));
    const char* segEnd = dot ? dot : end;
    int t = lua_type(L, -1);
    // Tested before indexing, so a path that runs through a number or a string counts as not found
    // instead of raising an error or reaching the string methods.
    if (t != LUA_TTABLE && t != LUA_TUSERDATA) {
      lua_pushboolean(L, 0);
      return 1;
    }
    lua_pushlstring(L, seg, segEnd - seg);
    lua_gettable(L, -2);
    lua_remove(L, -2);
    if (!dot) break;
    if (lua_isnil(L, -1)) {
      lua_pushboolean(L, 0);
      return 1;
    }
    seg = dot + 1;
  }
  if (lua_isnil(L, -1)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, 1);
  return 2;
}

// (root, path, value): assigns value at path; runs protected.
int AssignPathProtected(lua_State* L) {
  size_t len = 0;
  const char* path = lua_tolstring(L, 2, &len);
  if (lua_isnil(L, 1)) {
    lua_pushglobaltable(L);
    lua_replace(L, 1);
  }
  lua_pushvalue(L, 1);
  const char* end = path + len;
  const char* seg = path;
  // Walks every segment but the last: for "a.b.c" it reads a and b, and the code after the loop
  // stores c in b. lua_gettable and lua_settable are used, so __index and __newindex apply.
  for (;;) {
    const char* dot = static_cast<const char*>(std::memchr(seg, '.', end - seg));
    if (!dot) break;
    lua_pushlstring(L, seg, dot - seg);
    lua_gettable(L, -2);
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TTABLE && lua_type(L, -1) != LUA_TUSERDATA)
      return luaL_error(L, "cannot assign '%s': '%s' is not a table", path, lua_pushlstring(L, path, dot - path));
    seg = dot + 1;
  }
  lua_pushlstring(L, seg, end - seg);
  lua_pushvalue(L, 3);
  lua_settable(L, -3);
  return 0;
}

// The text is copied before the pop because Lua may free the string once it is off the stack. An
// error object that is neither a string nor a number is described by its type.
std::string PopMessage(lua_State* L) {
  size_t len = 0;
  const char* m = lua_tolstring(L, -1, &len);
  std::string out = m ? std::string(m, len) : std::string("(error object is a ") + luaL_typename(L, -1) + ")";
  lua_pop(L, 1);
  return out;
}

// require as Lua's, with a shorter miss: the standard searchers' lines ("no field
// package.preload[...]", one "no file '...'" per path pattern) are folded into one, so
// what the game's own loaders say stays readable.
// Pushes the shortened message; false (nothing pushed) when it is no miss of a module.
bool PushShortMiss(lua_State* L, std::string_view message) {
  if (!message.starts_with("module '") || message.find("' not found:") == std::string_view::npos) return false;
  std::string out;
  bool folded = false;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = message.substr(start, end - start);
    const bool standard = line.starts_with("\tno file '") || line.starts_with("\tno field package.preload[");
    if (!standard) {
      if (!out.empty()) out += '\n';
      out.append(line);
    } else if (!folded) {
      folded = true;
      if (!out.empty()) out += '\n';
      out += "\tnor a built-in module or a file on package.path or package.cpath";
    }
    start = end + 1;
  }
  luaL_where(L, 1);
  lua_pushlstring(L, out.data(), out.size());
  lua_concat(L, 2);
  return true;
}

int ShortRequire(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  if (lua_pcall(L, n, LUA_MULTRET, 0) == LUA_OK) return lua_gettop(L);
  size_t len = 0;
  const char* m = lua_tolstring(L, -1, &len);
  // No C++ object lives past this line: lua_error does not unwind them.
  if (m && PushShortMiss(L, std::string_view(m, len))) lua_remove(L, -2);
  return lua_error(L);
}

}  // namespace

namespace detail {

bool PushPath(lua_State* L, const LuaRef* root, std::string_view path) {
  lua_pushcfunction(L, &MessageHandler);
  const int handler = lua_gettop(L);
  lua_pushcfunction(L, &LookupPath);
  if (root)
    root->push(L);
  else
    lua_pushnil(L);
  lua_pushlstring(L, path.data(), path.size());
  if (lua_pcall(L, 2, 2, handler) != LUA_OK) {
    std::string message = PopMessage(L);
    lua_pop(L, 1);
    throw ScriptError(message);
  }
  // handler, value, found
  if (!lua_toboolean(L, -1)) {
    // A miss returns false alone, which lua_pcall pads to false and nil. The nil on top tests
    // false too, and there are three slots to pop either way.
    lua_pop(L, 3);
    return false;
  }
  lua_pop(L, 1);
  // Taking the handler out from under the value leaves exactly one new slot, which the caller has
  // to pop.
  lua_remove(L, handler);
  return true;
}

void AssignPath(lua_State* L, const LuaRef* root, std::string_view path) {
  const int value = lua_gettop(L);
  lua_pushcfunction(L, &MessageHandler);
  lua_pushcfunction(L, &AssignPathProtected);
  if (root)
    root->push(L);
  else
    lua_pushnil(L);
  lua_pushlstring(L, path.data(), path.size());
  lua_pushvalue(L, value);
  // The handler sits right above the value, at value + 1. Trimming to value - 1 afterwards removes
  // both, so the value is consumed whether the assignment works or fails.
  if (lua_pcall(L, 3, 0, value + 1) != LUA_OK) {
    std::string message = PopMessage(L);
    lua_settop(L, value - 1);
    throw ScriptError(message);
  }
  lua_settop(L, value - 1);
}

int MessageHandler(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  luaL_traceback(L, L, msg, 1);
  if (HasChunkFiles()) {
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    std::string named = NameChunkFiles(std::string_view(text, len));
    lua_pushlstring(L, named.data(), named.size());
  }
  return 1;
}

// The message must be copied into text before lua_settop drops it. On a delegate's own call thread
// base is 1, so the handler in slot 1 survives; on any other thread the handler goes too.
void ReportCallError(lua_State* L, int base) {
  size_t len = 0;
  const char* m = lua_tolstring(L, -1, &len);
  // Named after the hook that called back, where the World is running one.
  std::string text = World::DescribeRunningHook();
  text += text.empty() ? "Lua error in a script callback: " : ": Lua error in a script callback: ";
  text.append(m ? std::string_view(m, len) : std::string_view("(no message)"));
  lua_settop(L, base);
  Log::Error(text);
}

// The type name is read while the result is still on top, so the stack is trimmed only afterwards.
// A table returned where a double was due logs "a script callback returned table, number
// expected".
void ReportBadResult(lua_State* L, int base, const char* expected) {
  std::string text = World::DescribeRunningHook();
  text += text.empty() ? "a script callback returned " : ": a script callback returned ";
  text += std::string(luaL_typename(L, -1)) + ", " + expected + " expected";
  lua_settop(L, base);
  Log::Error(text);
}

}  // namespace detail

namespace {
struct ChunkFiles {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> files;
  std::atomic<bool> any{false};
};
ChunkFiles& chunkFiles() {
  static ChunkFiles c;
  return c;
}
}  // namespace

void SetChunkFile(std::string_view chunkName, std::string_view file) {
  ChunkFiles& c = chunkFiles();
  std::lock_guard lock(c.mutex);
  c.files[std::string(chunkName)] = std::string(file);
  c.any = true;
}

bool HasChunkFiles() { return chunkFiles().any; }

std::string NameChunkFiles(std::string_view message) {
  ChunkFiles& c = chunkFiles();
  std::lock_guard lock(c.mutex);
  std::string out;
  out.reserve(message.size());
  // Each `[string "NAME"]:LINE` of a chunk with a known file gets ` (FILE:LINE)` after it.
  constexpr std::string_view open = "[string \"";
  size_t at = 0;
  while (at < message.size()) {
    const size_t start = message.find(open, at);
    if (start == std::string_view::npos) break;
    const size_t nameEnd = message.find("\"]", start + open.size());
    if (nameEnd == std::string_view::npos) break;
    size_t lineEnd = nameEnd + 2;
    if (lineEnd < message.size() && message[lineEnd] == ':') {
      size_t d = lineEnd + 1;
      while (d < message.size() && message[d] >= '0' && message[d] <= '9') ++d;
      if (d > lineEnd + 1) lineEnd = d;
    }
    out.append(message.substr(at, lineEnd - at));
    const std::string_view name = message.substr(start + open.size(), nameEnd - start - open.size());
    if (auto it = c.files.find(name); it != c.files.end()) {
      out += " (" + it->second;
      if (lineEnd > nameEnd + 2) out.append(message.substr(nameEnd + 2, lineEnd - nameEnd - 2));
      out += ")";
    }
    at = lineEnd;
  }
  out.append(message.substr(std::min(at, message.size())));
  return out;
}

// Gives 0 for a reference without a live state.
size_t LuaTable::Length() const {
  lua_State* L = state();
  if (!L) return 0;
  push(L);
  size_t n = lua_rawlen(L, -1);
  lua_pop(L, 1);
  return n;
}

// ---- Environment ------------------------------------------------------------

// Lua's allocator, with a reserve: when the system (or the test limit) refuses
// a block, the reserve is given up and the block granted, so the C++ call that
// asked finishes with its destructors run; the next call from Lua into C++
// raises "not enough memory" at the boundary unless the reserve came back.
// Blocks come from the state's pool (small ones reused as the collector frees
// them, so steady frames take nothing from the heap); the accounting and the
// reserve stand over it.
struct Environment::Allocator {
  LuaBlockPool pool;
  size_t used = 0;
  size_t limit = 0;
  void* reserve = nullptr;
  bool spent = false;

  explicit Allocator(size_t memoryLimit) : limit(memoryLimit) {
    if (!limit) reserve = std::malloc(kMemoryReserve);
  }
  ~Allocator() {
    std::free(reserve);
    if (spent) --detail::g_statesWithoutReserve;
  }
  void spend() {
    if (spent) return;
    spent = true;
    ++detail::g_statesWithoutReserve;
  }
  bool restore() {
    if (!spent) return true;
    if (limit && used > limit) return false;
    if (!limit && !reserve && !(reserve = std::malloc(kMemoryReserve))) return false;
    spent = false;
    --detail::g_statesWithoutReserve;
    return true;
  }
  static void* Realloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* a = static_cast<Allocator*>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
      LuaBlockPool::Allocate(&a->pool, ptr, osize, 0);
      a->used -= old;
      return nullptr;
    }
    const size_t after = a->used - old + nsize;
    if (a->limit && after > a->limit) {
      // The reserve stands for the headroom above the limit.
      if (after > a->limit + kMemoryReserve) return nullptr;
      a->spend();
    }
    void* p = LuaBlockPool::Allocate(&a->pool, ptr, osize, nsize);
    if (!p && a->reserve) {
      std::free(a->reserve);
      a->reserve = nullptr;
      a->spend();
      p = LuaBlockPool::Allocate(&a->pool, ptr, osize, nsize);
    }
    if (p) a->used = after;
    return p;
  }
};

namespace {
int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  Log::Error(std::string("unprotected Lua error: ") + (message ? message : "(not a string)"));
  std::abort();
}
}  // namespace

namespace detail {
bool RestoreReserve(lua_State* L) {
  Environment* env = Environment::From(L);
  return !env || env->allocator_->restore();
}

int RaiseOutOfMemory(lua_State* L) {
  lua_pushliteral(L, "not enough memory");  // Lua keeps this string, so pushing it allocates nothing
  return lua_error(L);
}
}  // namespace detail

size_t Environment::memoryUsed() const { return allocator_->used; }

const LuaBlockPool& Environment::blockPool() const { return allocator_->pool; }

void Environment::SetMemoryLimit(size_t bytes) { allocator_->limit = bytes; }

Environment::Environment() : Environment(Options{}) {}

Environment::Environment(Options options) : allocator_(std::make_unique<Allocator>(options.memoryLimit)) {
  L_ = lua_newstate(&Allocator::Realloc, allocator_.get());
  if (!L_) throw ScriptError("cannot create a Lua state: out of memory");
  lua_atpanic(L_, &Panic);
  *static_cast<Environment**>(lua_getextraspace(L_)) = this;
  link_ = std::make_shared<StateLink>();
  link_->L = L_;
  link_->environment = this;
  luaL_openlibs(L_);
  // The collector starts a cycle as soon as one ends and finishes it within a
  // few dozen frames of a game's garbage, so the state's memory swings in a
  // narrow band that its pool covers after warming up; with the defaults a
  // cycle waits for the heap to double and the pool keeps growing for
  // thousands of frames. The extra work is a small multiple of what is made.
  lua_gc(L_, LUA_GCSETPAUSE, 100);
  lua_gc(L_, LUA_GCSETSTEPMUL, 1000);
  // Anchored in the registry until the state closes; made after the extra space is set,
  // so it carries the environment too.
  lua_State* callThread = lua_newthread(L_);
  luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_pushcfunction(callThread, &detail::MessageHandler);
  if (!lua_checkstack(callThread, StateLink::kCallSlots)) throw ScriptError("cannot create a Lua state: out of memory");
  link_->callThread = callThread;
  lua_pushcfunction(L_, &Print);
  lua_setglobal(L_, "print");
  lua_getglobal(L_, "require");
  lua_pushcclosure(L_, &ShortRequire, 1);
  lua_setglobal(L_, "require");
  AddBuiltin("rapidjson", &OpenJsonModule);
  binding_ = std::make_unique<Binding>(*this);
  if (options.bindRegistry) binding_->BindRegistry();
  if (options.runCreatedHooks) {
    std::vector<CreatedHook> hooks;
    {
      std::lock_guard lock(hookList().mutex);
      for (auto& [id, hook] : hookList().hooks) hooks.push_back(hook);
    }
    for (auto& hook : hooks) hook(*this);
  }
}

Environment::~Environment() {
  // References made from this state read empty from now on instead of touching a closing state.
  lua_State* L = L_;
  link_->L = nullptr;
  link_->environment = nullptr;
  link_->callThread = nullptr;
  // The binding goes last: finalizers that scripts set may still call bound functions while the state closes.
  // Lua runs no finalizer of a value made by a finalizer during the close, so the binding makes none then.
  binding_->BeginClose();
  lua_close(L);
  L_ = nullptr;
  binding_.reset();
}

// Works from coroutines as well, since a new Lua thread starts with a copy of the main thread's
// extra space.
Environment* Environment::From(lua_State* L) { return *static_cast<Environment**>(lua_getextraspace(L)); }

std::shared_ptr<StateLink> Environment::LinkOf(lua_State* L) {
  Environment* env = From(L);
  return env ? env->link_ : nullptr;
}

void Environment::DoString(std::string_view code, std::string_view chunkName) { DoChunk(code, chunkName); }

LuaFunction Environment::Load(std::string_view bytes, std::string_view chunkName) {
  StackGuard guard(L_);
  std::string name(chunkName);
  // The "t" mode accepts source text only, so a precompiled chunk is refused as a load error.
  if (luaL_loadbufferx(L_, bytes.data(), bytes.size(), name.c_str(), "t") != LUA_OK) throw ScriptError(PopMessage(L_));
  LuaFunction fn(L_, -1);
  lua_pop(L_, 1);
  return fn;
}

void Environment::DoChunk(std::string_view bytes, std::string_view chunkName) {
  StackGuard guard(L_);
  lua_pushcfunction(L_, &detail::MessageHandler);
  std::string name(chunkName);
  if (luaL_loadbufferx(L_, bytes.data(), bytes.size(), name.c_str(), "t") != LUA_OK) {
    std::string message = PopMessage(L_);
    lua_pop(L_, 1);
    throw ScriptError(message);
  }
  // With no arguments the chunk is on top and the handler right below it, at -2. Syntax errors
  // above never pass through the handler, so they carry no traceback.
  if (lua_pcall(L_, 0, 0, -2) != LUA_OK) {
    std::string message = PopMessage(L_);
    lua_pop(L_, 1);
    throw ScriptError(message);
  }
  lua_pop(L_, 1);
}

LuaTable Environment::Globals() const {
  lua_pushglobaltable(L_);
  LuaTable t(L_, -1);
  lua_pop(L_, 1);
  return t;
}

LuaTable Environment::NewTable() {
  lua_newtable(L_);
  LuaTable t(L_, -1);
  lua_pop(L_, 1);
  return t;
}

namespace {
int SearcherImpl(lua_State* L) {
  Environment* env = Environment::From(L);
  const auto index = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(1)));
  size_t len = 0;
  const char* name = lua_tolstring(L, 1, &len);
  if (!name || !env) throw ScriptError("module name must be a string");
  std::optional<ModuleSource> source = env->RunLoader(index, std::string_view(name, len));
  if (!source) {
    std::string miss = env->DescribeMiss(index, std::string_view(name, len));
    if (miss.empty()) miss = "no custom loader serves '" + std::string(name, len) + "'";
    lua_pushstring(L, ("\n\t" + miss).c_str());
    return 1;
  }
  std::string chunkName = source->chunkName.empty() ? std::string(name, len) : source->chunkName;
  if (luaL_loadbufferx(L, source->code.data(), source->code.size(), chunkName.c_str(), "t") != LUA_OK) {
    std::string message = std::string("error loading module '") + name + "': " + lua_tostring(L, -1);
    if (HasChunkFiles()) message = NameChunkFiles(message);
    lua_pop(L, 1);
    throw ScriptError(message);
  }
  lua_pushlstring(L, chunkName.data(), chunkName.size());
  return 2;
}
}  // namespace

std::optional<ModuleSource> Environment::RunLoader(size_t index, std::string_view name) {
  if (index >= loaders_.size()) return std::nullopt;
  return loaders_[index](name);
}

std::string Environment::DescribeMiss(size_t index, std::string_view name) const {
  if (index >= missDescribers_.size() || !missDescribers_[index]) return {};
  return missDescribers_[index](name);
}

void Environment::AddLoader(ModuleLoader loader, MissDescriber describeMiss) {
  StackGuard guard(L_);
  // Both vectors grow together, so one index finds a loader and its describer.
  const size_t index = loaders_.size();
  loaders_.push_back(std::move(loader));
  missDescribers_.push_back(std::move(describeMiss));
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "searchers");
  // Custom loaders keep their order and all stand before the standard searchers.
  const auto n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
  // Shifts from the end so that no entry is overwritten before it has moved. With one custom
  // loader and four standard searchers, index is 1 and n is 5: slots 5 to 2 move to 6 to 3, and
  // the new searcher takes slot 2.
  for (lua_Integer i = n; i > static_cast<lua_Integer>(index); --i) {
    lua_rawgeti(L_, -1, i);
    lua_rawseti(L_, -2, i + 1);
  }
  lua_pushinteger(L_, static_cast<lua_Integer>(index));
  lua_pushcclosure(L_, &SafeCFunction<&SearcherImpl>, 1);
  lua_rawseti(L_, -2, static_cast<lua_Integer>(index) + 1);
  lua_pop(L_, 2);
}

// The standard preload searcher finds the module. Custom loaders stand before that searcher, so
// one that serves the same name wins.
void Environment::AddBuiltin(std::string_view name, lua_CFunction open) {
  StackGuard guard(L_);
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "preload");
  lua_pushcfunction(L_, open);
  lua_setfield(L_, -2, std::string(name).c_str());
  lua_pop(L_, 2);
}

int Environment::AddCreatedHook(CreatedHook hook) {
  std::lock_guard lock(hookList().mutex);
  int id = hookList().nextId++;
  hookList().hooks.emplace(id, std::move(hook));
  return id;
}

// An unknown id is ignored, and environments that already ran the hook keep what it did.
void Environment::RemoveCreatedHook(int id) {
  std::lock_guard lock(hookList().mutex);
  hookList().hooks.erase(id);
}

}  // namespace engine::script
