#pragma once
// Doubles for what the machine code reads from the scripts and writes texts into.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "slots/ScriptTable.h"
#include "slots/SlotsTextTarget.h"

namespace slots_test {

class FakeTable : public Reelwick::ScriptTable {
 public:
  std::map<std::string, std::shared_ptr<FakeTable>, std::less<>> tables;
  std::map<std::string, engine::reflect::Value, std::less<>> values;
  std::map<std::string, Reelwick::ScriptTableCallback, std::less<>> callbacks;
  std::vector<engine::reflect::Value> array;

  std::shared_ptr<Reelwick::ScriptTable> GetTable(std::string_view name) const override {
    auto it = tables.find(name);
    return it == tables.end() ? nullptr : it->second;
  }
  engine::reflect::Value GetValue(std::string_view name) const override {
    auto it = values.find(name);
    return it == values.end() ? engine::reflect::Value() : it->second;
  }
  Reelwick::ScriptTableCallback GetCallback(std::string_view name) const override {
    auto it = callbacks.find(name);
    return it == callbacks.end() ? Reelwick::ScriptTableCallback() : it->second;
  }
  size_t Length() const override { return array.size(); }
  engine::reflect::Value GetAt(size_t index) const override { return array.at(index - 1); }
};

class FakeEnvironment : public Reelwick::ScriptEnvironment {
 public:
  std::map<std::string, std::shared_ptr<FakeTable>, std::less<>> globals;
  std::shared_ptr<Reelwick::ScriptTable> GetGlobalTable(std::string_view name) const override {
    auto it = globals.find(name);
    return it == globals.end() ? nullptr : it->second;
  }
};

// What a text component shows, as UTF-8.
template <class TextComponent>
std::string TextOf(const TextComponent* t) {
  return engine::reflect::Utf16ToUtf8(t->text());
}

// A World on the virtual clock, the log captured, and the process-wide settings restored.
struct SlotsWorld {
  SlotsWorld() { engine::Application::SetPlaying(true); }
  ~SlotsWorld() {
    Reelwick::ScriptEnvironment::SetCurrent(nullptr);
    engine::Application::SetPlaying(true);
  }
  engine::World world;
  engine::ScopedLogCapture log;
};

// A scene object under parent (the scene root for null) at a local position.
inline engine::SceneObject* Child(engine::SceneObject* parent, const std::string& name, engine::Vector3 local = {}) {
  engine::SceneObject* so = engine::SceneObject::Create(name, parent ? parent->transform() : nullptr);
  so->transform()->setLocalPosition(local);
  return so;
}

}  // namespace slots_test
