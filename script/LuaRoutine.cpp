/*
 * Drives Lua coroutines as engine routines and gives scripts StartCoroutine, StopCoroutine and
 * Engine.Routine. StartCoroutineImpl passes the World either a body taken out of a PendingRoutine
 * or a new LuaRoutine around a function or coroutine. Resume then runs the coroutine to its next
 * yield, and WaitFor turns the yielded value into the WaitRequest it returns. Failures travel as
 * C++ exceptions; for the functions scripts call, SafeCFunction turns them into Lua errors.
 */
#include "script/LuaRoutine.h"

#include "engine/core/Component.h"
#include "engine/core/Reflect.h"
#include "engine/core/World.h"
#include "script/Binding.h"
#include "script/BindingDetail.h"
#include "script/Environment.h"
#include "script/SafeCall.h"

namespace engine::script {

LuaRoutine::LuaRoutine(lua_State* L, int idx, int nargs) {
  // Made absolute because the pushes below would shift what a negative index names.
  idx = lua_absindex(L, idx);
  if (lua_type(L, idx) == LUA_TTHREAD) {
    co_ = lua_tothread(L, idx);
    thread_ = LuaRef(L, idx);
    const int status = lua_status(co_);
    if (status != LUA_YIELD && !(status == LUA_OK && lua_gettop(co_) > 0))
      throw ScriptError("the coroutine cannot be resumed: it is running or dead");
    if (status == LUA_OK) {
      for (int i = 1; i <= nargs; ++i) lua_pushvalue(L, idx + i);
      lua_xmove(L, co_, nargs);
      // Counts everything above the function, so arguments already on the coroutine's stack are
      // passed too: a function with two values above it gives 3 - 1 = 2.
      pendingArgs_ = lua_gettop(co_) - 1;
    }
    return;
  }
  if (lua_type(L, idx) != LUA_TFUNCTION)
    throw ScriptError("a routine needs a function, a coroutine or an Engine.Routine, got " + DescribeValue(L, idx));
  co_ = lua_newthread(L);
  // The registry reference keeps the thread from being collected once it is popped; co_ is a bare
  // pointer and holds nothing alive.
  thread_ = LuaRef(L, -1);
  lua_pop(L, 1);
  lua_pushvalue(L, idx);
  for (int i = 1; i <= nargs; ++i) lua_pushvalue(L, idx + i);
  lua_xmove(L, co_, nargs + 1);
  pendingArgs_ = nargs;
}

namespace {
// What the yielded value at idx of co waits for; throws for anything else.
WaitRequest WaitFor(lua_State* co, int idx) {
  // A number is no delay: yielding 5 resumes on the next frame, just as nil does.
  if (lua_isnoneornil(co, idx) || lua_type(co, idx) == LUA_TNUMBER) return WaitRequest::Next();
  Binding& b = Binding::Of(co);
  if (b.KindOf(co, idx) == BoxKind::Record) {
    auto* box = static_cast<RecordBox*>(lua_touserdata(co, idx));
    const reflect::ClassInfo* cls = box->cb->cls;
    const std::type_info& type = *cls->type;
    void* p = box->record.get();
    if (type == typeid(WaitForSeconds)) return WaitRequest::Seconds(static_cast<WaitForSeconds*>(p)->seconds());
    if (type == typeid(WaitForSecondsRealtime))
      return WaitRequest::Realtime(static_cast<WaitForSecondsRealtime*>(p)->seconds);
    if (type == typeid(NextFrame)) return WaitRequest::Next();
    if (type == typeid(EndOfFrame)) return WaitRequest::EndOfFrame();
    const reflect::ClassInfo* async = reflect::Registry::instance().findByType(typeid(AsyncOperation));
    if (async && cls->derivesFrom(async)) {
      auto* op = static_cast<AsyncOperation*>(cls->castTo(p, async));
      // Shares ownership with the record but points at its AsyncOperation base, so the operation
      // stays alive while it is waited for, even if the script drops it.
      return WaitRequest::Async(std::shared_ptr<AsyncOperation>(box->record, op));
    }
  }
  throw ScriptError("a routine may yield nil, a wait object or an async operation, not " + DescribeValue(co, idx));
}
}  // namespace

WaitRequest LuaRoutine::Resume() {
  lua_State* L = thread_.state();
  if (!L || !co_) return WaitRequest::Done();  // the environment is gone
  const int nargs = pendingArgs_;
  // Arguments go to one resume only; later ones pass none, so yield returns nothing to the script.
  pendingArgs_ = 0;
  const int status = lua_resume(co_, nullptr, nargs);
  if (status == LUA_OK) {
    lua_settop(co_, 0);
    return WaitRequest::Done();
  }
  if (status == LUA_YIELD) {
    const int n = lua_gettop(co_);
    WaitRequest wait;
    try {
      // Only the last yielded value counts: yield(a, b) waits for b. It is read before the stack
      // is cleared, while the stack still holds it.
      wait = n == 0 ? WaitRequest::Next() : WaitFor(co_, n);
    } catch (...) {
      lua_settop(co_, 0);
      throw;
    }
    lua_settop(co_, 0);
    return wait;
  }
  const char* msg = lua_tostring(co_, -1);
  // A failed lua_resume leaves the coroutine's stack unwound, so the traceback can still show
  // where it failed. It is built on L and copied into text before either stack is cleared.
  luaL_traceback(L, co_, msg ? msg : "(error object is not a string)", 0);
  std::string text = std::string("Lua routine error: ") + lua_tostring(L, -1);
  if (HasChunkFiles()) text = NameChunkFiles(text);
  lua_pop(L, 1);
  lua_settop(co_, 0);
  // Cleared along with the reference that anchored the thread; a later Resume then returns Done.
  co_ = nullptr;
  thread_.reset();
  throw ScriptError(text);
}

namespace {
// Runs a routine while the object it reads lives.
class GuardedRoutine : public RoutineBody {
 public:
  GuardedRoutine(Object* maker, std::unique_ptr<RoutineBody> inner) : maker_(maker), inner_(std::move(inner)) {}
  // Once the maker is gone the inner body is not resumed again, though it is held until this
  // wrapper is destroyed.
  WaitRequest Resume() override { return maker_ ? inner_->Resume() : WaitRequest::Done(); }

 private:
  Ref<Object> maker_;
  std::unique_ptr<RoutineBody> inner_;
};
}  // namespace

PendingRoutine::PendingRoutine(Object* maker, std::unique_ptr<RoutineBody> body)
    : body_(maker ? std::make_unique<GuardedRoutine>(maker, std::move(body)) : std::move(body)) {}

std::shared_ptr<PendingRoutine> PendingRoutine::Of(Object* maker, Routine routine) {
  return std::make_shared<PendingRoutine>(maker, std::move(routine).intoBody());
}

std::unique_ptr<RoutineBody> PendingRoutine::Take() {
  if (!body_) throw InvalidOperationException("this routine was started already; a routine runs once");
  // Moving the body out leaves body_ null, which is what started() and the check above test.
  return std::move(body_);
}

RoutineHandle StartLuaRoutine(World& world, Behaviour* owner, lua_State* L, int idx, int nargs) {
  return world.StartRoutine(owner, std::make_unique<LuaRoutine>(L, idx, nargs));
}

namespace {
Behaviour* SelfBehaviour(lua_State* L, const char* what) {
  if (Binding::Of(L).KindOf(L, 1) != BoxKind::Object)
    throw ScriptError(std::string(what) + ": self expected, got " + DescribeValue(L, 1) +
                      " (call methods with a colon)");
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
  // Must precede the dynamic_cast, which reads the object itself.
  if (!box->alive()) ThrowDestroyed(box->cb);
  auto* b = dynamic_cast<Behaviour*>(box->object);
  if (!b) throw ScriptError(std::string(what) + ": self is not a Behaviour");
  return b;
}

World& CurrentWorld() {
  World* w = World::current();
  if (!w) throw InvalidOperationException("no World is running");
  return *w;
}

// The routine value at idx, or null for anything else.
std::shared_ptr<PendingRoutine> PendingAt(lua_State* L, int idx) {
  Binding& b = Binding::Of(L);
  if (b.KindOf(L, idx) != BoxKind::Record) return nullptr;
  reflect::Value v = b.ReadAny(L, idx);
  auto* record = v.tryAs<reflect::RecordValue>();
  if (!record || record->cls != reflect::classOf<PendingRoutine>()) return nullptr;
  return std::static_pointer_cast<PendingRoutine>(record->record);
}

// self:StartCoroutine(fn or coroutine, ...) or self:StartCoroutine(routine) -> routine id
int StartCoroutineImpl(lua_State* L) {
  Behaviour* owner = SelfBehaviour(L, "StartCoroutine");
  // Self and the routine value are not arguments: a stack of 4 gives 2. A call without a routine
  // value gives -1, raised to 0 below so that LuaRoutine reports the missing function.
  const int nargs = lua_gettop(L) - 2;
  RoutineHandle h;
  if (std::shared_ptr<PendingRoutine> pending = PendingAt(L, 2))
    h = CurrentWorld().StartRoutine(owner, pending->Take());
  else
    h = StartLuaRoutine(CurrentWorld(), owner, L, 2, nargs < 0 ? 0 : nargs);
  lua_pushinteger(L, static_cast<lua_Integer>(h.id));
  return 1;
}

int StopCoroutineImpl(lua_State* L) {
  SelfBehaviour(L, "StopCoroutine");
  lua_Integer id;
  if (!ReadInteger(L, 2, id)) throw ScriptError("StopCoroutine: a routine id expected, got " + DescribeValue(L, 2));
  CurrentWorld().StopRoutine(RoutineHandle{static_cast<uint64_t>(id)});
  return 0;
}
}  // namespace

// membersIdx must be absolute or a pseudo-index: with the function pushed, -1 would name that
// function and not the table.
void InstallRoutineMethods(Binding&, lua_State* L, int membersIdx) {
  lua_pushcfunction(L, &SafeCFunction<&StartCoroutineImpl>);
  lua_setfield(L, membersIdx, "StartCoroutine");
  lua_pushcfunction(L, &SafeCFunction<&StopCoroutineImpl>);
  lua_setfield(L, membersIdx, "StopCoroutine");
}

REELWICK_REFLECT(ScriptRoutines) {
  reflect::Class<PendingRoutine>("Engine.Routine", "A routine to start once, with StartCoroutine or a dispatcher")
      .constructor(
          [](const LuaFunction& fn) {
            lua_State* L = fn.state();
            if (!L) throw ArgumentException("Engine.Routine: a function expected");
            fn.push(L);
            // Pops the function even when building the routine throws; LuaRoutine has its own copy
            // on the new thread by then.
            detail::PopOnExit pop{L, 1};
            return std::make_shared<PendingRoutine>(nullptr, std::make_unique<LuaRoutine>(L, -1, 0));
          },
          "Makes a script function into a routine; it may yield wait objects")
      .names({"routine"})
      .readonly("started", &PendingRoutine::started, "True once it was started");
}

}  // namespace engine::script
