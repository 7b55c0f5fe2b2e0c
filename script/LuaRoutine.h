#pragma once
// The routine runner for scripts: a Lua coroutine runs as an engine routine
// of a Behaviour. Each yield names what it waits for: nothing or nil (the
// next frame), a WaitForSeconds, WaitForSecondsRealtime, NextFrame or
// EndOfFrame object, or an AsyncOperation. An error inside the coroutine is
// raised to the World, which logs it (with the Lua traceback) and ends only
// that routine.
#include <lua.hpp>
#include <memory>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "script/LuaRef.h"

namespace engine {
class Behaviour;
class World;
}  // namespace engine

namespace engine::script {

class Binding;

class LuaRoutine : public RoutineBody {
 public:
  // The function or coroutine at idx of L, with the nargs values after it as the first resume's arguments.
  LuaRoutine(lua_State* L, int idx, int nargs);
  WaitRequest Resume() override;

 private:
  LuaRef thread_;
  lua_State* co_ = nullptr;
  int pendingArgs_ = 0;
};

// A routine handed to scripts as a value (Engine.Routine): a C++ routine a host
// method made (odds:LoadFromServer(name)) or a script function made into one.
// Scripts start it with StartCoroutine or queue it on the dispatcher; it runs
// once. A C++ routine reads the object that made it, so it ends by itself,
// never touching that object, once the object is destroyed.
class PendingRoutine {
 public:
  PendingRoutine(Object* maker, std::unique_ptr<RoutineBody> body);
  static std::shared_ptr<PendingRoutine> Of(Object* maker, Routine routine);
  // The routine to run; InvalidOperationException when it was taken already.
  std::unique_ptr<RoutineBody> Take();
  bool started() const { return !body_; }

 private:
  std::unique_ptr<RoutineBody> body_;
};

// Starts the function (or coroutine) at idx with nargs arguments after it as a routine of owner.
RoutineHandle StartLuaRoutine(World& world, Behaviour* owner, lua_State* L, int idx, int nargs);

// Adds StartCoroutine(fn or routine, ...) and StopCoroutine(id) to Engine.Behaviour's member table at membersIdx.
void InstallRoutineMethods(Binding& binding, lua_State* L, int membersIdx);

}  // namespace engine::script
