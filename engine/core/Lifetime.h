#pragma once
// When destroyed engine objects give their memory back.
//
// Destruction takes effect at once in all that anyone can see: hooks run, the
// object leaves the tree, handles read as null. The memory of scene objects and
// components is reclaimed only when the outermost dispatch on this thread
// returns, so the code that raised the current callback (a hook loop, a contact
// or pointer dispatch, a callback list, a script call) may still read the
// objects it holds by raw pointer, and must check after each call whether its
// target still lives (`Object::destroying()`, or a Ref) before it goes on.
//
// Every place that calls out to code that may destroy things while it holds raw
// pointers opens a DispatchScope for as long as it holds them.
#include <memory>

namespace engine {

class Object;

class DispatchScope {
 public:
  DispatchScope() noexcept { ++depth_; }
  ~DispatchScope() {
    if (--depth_ == 0 && retiredAny_) ReclaimRetired();
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

  // True while any dispatch runs on this thread.
  static bool active() noexcept { return depth_ > 0; }

  // Takes a destroyed object's memory: frees it now when nothing dispatches,
  // else when the outermost scope closes.
  static void Retire(std::unique_ptr<Object> object);
  // Frees every retired object now, whatever runs (the World's teardown, before
  // the facilities their destructors unregister from go).
  static void ReclaimRetired();
  // Objects waiting to be freed on this thread.
  static size_t retiredCount() noexcept;

 private:
  static thread_local int depth_;
  static thread_local bool retiredAny_;
};

}  // namespace engine
