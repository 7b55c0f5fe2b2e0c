#pragma once
// Reused records for the number-beating texts. One pool per record type,
// shared by every component in the process; it only grows. Records are
// shared_ptr so scripts can hold the ones a component shows them.
#include <algorithm>
#include <memory>
#include <vector>

namespace TextBeat {

// A record that can be reset before it goes back to its pool.
class InterfaceCanRecycleObj {
 public:
  virtual ~InterfaceCanRecycleObj() = default;
  virtual void Clear() = 0;
};

template <class T>
class ObjectPool {
 public:
  // The oldest idle record, or a new one when none is idle.
  static std::shared_ptr<T> Pop() {
    Queue& q = mPoolQueue();
    if (q.count == 0) return q.Make();
    std::shared_ptr<T> r = std::move(q.slots[q.head]);
    q.head = (q.head + 1) % q.slots.size();
    --q.count;
    return r;
  }
  // Clears the record and queues it. It is not checked for being idle already.
  static void recycle(std::shared_ptr<T> record) {
    if (!record) return;
    record->Clear();
    Queue& q = mPoolQueue();
    if (q.count == q.slots.size()) q.Grow();
    q.slots[(q.head + q.count) % q.slots.size()] = std::move(record);
    ++q.count;
  }
  // Drops every idle record.
  static void release() {
    Queue& q = mPoolQueue();
    q.slots.clear();
    q.made -= q.count;
    q.head = q.count = 0;
  }
  static size_t idleCount() { return mPoolQueue().count; }
  // Adds `more` idle records and room to queue every record made so far, so a
  // component that reserves what it can hold at once pops and recycles without
  // allocating. Each component reserves its own share.
  static void Reserve(size_t more) {
    Queue& q = mPoolQueue();
    q.Fit(q.made + more);
    for (size_t i = 0; i < more; ++i) {
      q.slots[(q.head + q.count) % q.slots.size()] = q.Make();
      ++q.count;
    }
  }

 private:
  // First in, first out on a ring, so a steady pop-and-recycle cycle allocates nothing.
  struct Queue {
    std::vector<std::shared_ptr<T>> slots;
    size_t head = 0, count = 0;
    size_t made = 0;  // records created, idle or not
    std::shared_ptr<T> Make() {
      ++made;
      return std::make_shared<T>();
    }
    void Grow() { Fit(slots.empty() ? 16 : slots.size() * 2); }
    void Fit(size_t size) {
      if (size <= slots.size()) return;
      // At least doubling: many components reserving in turn copy the ring a few times, not once each.
      size = std::max(size, slots.size() * 2);
      std::vector<std::shared_ptr<T>> bigger(size);
      for (size_t i = 0; i < count; ++i) bigger[i] = std::move(slots[(head + i) % slots.size()]);
      slots.swap(bigger);
      head = 0;
    }
  };
  static Queue& mPoolQueue() {
    static Queue q;
    return q;
  }
};

// Registers ObjectPool<T> for scripts under `name`, as a static class.
template <class T, class Registrar>
void RegisterObjectPool(Registrar&& cls) {
  cls.staticMethod(
         "Pop", [] { return ObjectPool<T>::Pop(); }, "The oldest idle record, or a new one")
      .staticMethod(
          "recycle", [](std::shared_ptr<T> record) { ObjectPool<T>::recycle(std::move(record)); },
          "Clears a record and queues it as idle")
      .names({"record"})
      .staticMethod(
          "release", [] { ObjectPool<T>::release(); }, "Drops every idle record")
      .staticProperty(
          "idleCount", [] { return static_cast<int64_t>(ObjectPool<T>::idleCount()); }, nullptr, "Idle records queued");
}

}  // namespace TextBeat
