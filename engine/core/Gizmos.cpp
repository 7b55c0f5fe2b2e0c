/*
 * Keeps the registered drawers and the lines they draw in one shared state, filled by DrawLine and
 * read through lines(). DrawAll empties the lines, drops drawers whose owner is gone, then runs
 * those whose owner is active and enabled, through the current world's Guard when there is a
 * world.
 */
#include "engine/core/Gizmos.h"

#include <algorithm>

#include "engine/core/World.h"

namespace engine {

namespace {
struct Drawer {
  Gizmos::DrawerId id;
  Ref<Behaviour> owner;
  std::function<void()> draw;
};
struct GizmoState {
  std::vector<GizmoLine> lines;
  std::vector<Drawer> drawers;
  Gizmos::DrawerId nextId = 1;
};
GizmoState& State() {
  static GizmoState state;
  return state;
}
}  // namespace

Color Gizmos::color = Color::white();

void Gizmos::DrawLine(const Vector3& from, const Vector3& to) { State().lines.push_back({from, to, color}); }

const std::vector<GizmoLine>& Gizmos::lines() { return State().lines; }

void Gizmos::ClearLines() { State().lines.clear(); }

Gizmos::DrawerId Gizmos::AddDrawer(Behaviour* owner, std::function<void()> draw) {
  GizmoState& s = State();
  DrawerId id = s.nextId++;
  s.drawers.push_back({id, Ref<Behaviour>(owner), std::move(draw)});
  return id;
}

void Gizmos::RemoveDrawer(DrawerId id) {
  auto& d = State().drawers;
  d.erase(std::remove_if(d.begin(), d.end(), [id](const Drawer& e) { return e.id == id; }), d.end());
}

void Gizmos::DrawAll() {
  GizmoState& s = State();
  s.lines.clear();
  // Destroyed owners drop out here, so a component need not unregister.
  auto& d = s.drawers;
  d.erase(std::remove_if(d.begin(), d.end(), [](const Drawer& e) { return !e.owner; }), d.end());
  // A drawer may register another; walk a snapshot of the ids.
  std::vector<DrawerId> ids;
  ids.reserve(d.size());
  for (const Drawer& e : d) ids.push_back(e.id);
  // Looking the id up again skips a drawer that an earlier one removed; one added during the pass
  // is not in the snapshot and waits for the next DrawAll.
  for (DrawerId id : ids) {
    auto it = std::find_if(d.begin(), d.end(), [id](const Drawer& e) { return e.id == id; });
    if (it == d.end() || !it->owner || !it->owner->isActiveAndEnabled()) continue;
    color = Color::white();
    // Copied because the drawer may add or remove entries while it runs, which could move or
    // destroy the function inside the vector.
    std::function<void()> draw = it->draw;
    Behaviour* owner = it->owner.get();
    World::current() ? World::current()->Guard(owner, "OnDrawGizmos", draw) : draw();
  }
}

}  // namespace engine
