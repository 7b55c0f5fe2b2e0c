/*
 * Keeps a process-wide table of static fields and a log of calls, both behind one mutex that the
 * bridge's methods hold for their whole body. A host fills the table with SetStaticObjectField
 * before code looks fields up, and CallVoid appends to the log that calls() hands back as a copy;
 * Reset empties both.
 */
#include "engine/platform/JavaBridge.h"

#include <map>

namespace engine::platform {

namespace {
struct State {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<JavaObject>> fields;
  std::vector<JavaCall> calls;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

std::shared_ptr<JavaObject> JavaBridge::GetStaticObjectField(const std::string& className, const std::string& field) {
  std::lock_guard lock(state().mutex);
  auto it = state().fields.find({className, field});
  return it == state().fields.end() ? nullptr : it->second;
}

void JavaBridge::SetStaticObjectField(const std::string& className, const std::string& field,
                                      std::shared_ptr<JavaObject> value) {
  std::lock_guard lock(state().mutex);
  state().fields[{className, field}] = std::move(value);
}

void JavaBridge::CallVoid(const JavaObject& object, const std::string& method, std::vector<std::string> arguments) {
  std::lock_guard lock(state().mutex);
  // The log keeps the class name, so calls on two objects of one class look alike.
  state().calls.push_back({object.className, method, std::move(arguments)});
}

std::vector<JavaCall> JavaBridge::calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

void JavaBridge::Reset() {
  std::lock_guard lock(state().mutex);
  state().fields.clear();
  state().calls.clear();
}

}  // namespace engine::platform
