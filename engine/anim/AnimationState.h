#pragma once
// Plays animations on numbered tracks. Each track has a current entry and a
// queue of entries that follow it; lower tracks are applied first and higher
// tracks pose over them. Update advances track time by
//   delta x state time scale x entry time scale,
// and a looping entry raises Complete once for every loop finished in the
// step (a non-looping one once, when it reaches its end, and then holds its
// last pose). Events are queued while the state updates and delivered after,
// so a handler may set animations, change times or clear tracks.
//
// Update and Apply allocate nothing: entries are made only by SetAnimation
// and AddAnimation, and the event queue keeps its capacity. An entry that
// only the state still holds is reused for the next one, so restarting an
// animation allocates nothing either.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/anim/Animation.h"
#include "engine/core/Lifetime.h"

namespace engine {

class Skeleton;
class SkeletonData;
class TrackEntry;

// Handlers of one event. A handler added or removed while the event is raised
// takes effect from the next raise (the one running now never sees it), and the
// running handler is never freed or moved under itself: additions wait beside
// the list, removals keep the callable until the outermost raise ends. A raise
// holds a DispatchScope, so objects its handlers destroy keep their memory until
// it returns, and it stops at once if a handler destroys the list itself.
template <class... Args>
class CallbackList {
 public:
  using Handler = std::function<void(Args...)>;
  CallbackList() = default;
  CallbackList(const CallbackList&) = delete;
  CallbackList& operator=(const CallbackList&) = delete;
  ~CallbackList() {
    if (gone_) *gone_ = true;
  }
  // Returns an id for Remove.
  int Add(Handler handler) {
    (raising_ > 0 ? added_ : handlers_).push_back({++lastId_, std::move(handler)});
    return lastId_;
  }
  bool Remove(int id) {
    for (auto* list : {&handlers_, &added_})
      for (auto& h : *list)
        if (h.id == id && h.fn) {
          Drop(h);
          return true;
        }
    return false;
  }
  void Clear() {
    for (auto* list : {&handlers_, &added_})
      for (auto& h : *list)
        if (h.fn) Drop(h);
  }
  size_t count() const { return handlers_.size() + added_.size() - holes_; }
  void Invoke(Args... args) {
    DispatchScope dispatch;
    // Set by the destructor when a handler destroys the list.
    bool gone = false;
    bool* const outer = gone_;
    gone_ = &gone;
    ++raising_;
    struct Leave {
      CallbackList& list;
      bool& gone;
      bool* outer;
      ~Leave() {
        if (gone) {
          if (outer) *outer = true;
          return;
        }
        list.gone_ = outer;
        if (--list.raising_ == 0) list.Settle();
      }
    } leave{*this, gone, outer};
    const size_t n = handlers_.size();
    for (size_t i = 0; i < n && !gone; ++i)
      if (handlers_[i].fn) handlers_[i].fn(args...);
  }

 private:
  struct Entry {
    int id;
    Handler fn;
  };
  void Drop(Entry& h) {
    // The handler may be the one running: its callable lives until the raise ends.
    if (raising_ > 0) removed_.push_back(std::move(h.fn));
    h.fn = nullptr;
    ++holes_;
  }
  // After the outermost raise: removed handlers go, added ones join.
  void Settle() {
    removed_.clear();
    if (holes_ > 0) {
      std::erase_if(handlers_, [](const Entry& e) { return !e.fn; });
      std::erase_if(added_, [](const Entry& e) { return !e.fn; });
      holes_ = 0;
    }
    for (auto& e : added_) handlers_.push_back(std::move(e));
    added_.clear();
  }
  std::vector<Entry> handlers_;
  std::vector<Entry> added_;
  std::vector<Handler> removed_;
  size_t holes_ = 0;
  int raising_ = 0;
  int lastId_ = 0;
  bool* gone_ = nullptr;
};

using TrackEntryEvent = CallbackList<std::shared_ptr<TrackEntry>>;

// One animation playing, or waiting to play, on a track.
class TrackEntry : public std::enable_shared_from_this<TrackEntry> {
 public:
  TrackEntry(int trackIndex, std::shared_ptr<Animation> animation, bool loop);

  int trackIndex() const { return trackIndex_; }
  const std::shared_ptr<Animation>& animation() const { return animation_; }
  bool loop = false;
  // Seconds of track time, from when the entry became current (the delay not counted).
  double trackTime = 0;
  // Seconds still to wait before the entry plays: a queued entry waits in
  // its predecessor's track time, a current one in its own.
  float delay = 0;
  float timeScale = 1;
  // How much of the pose this entry sets over the tracks below it.
  float alpha = 1;
  // The part of the animation played, in animation seconds.
  float animationStart = 0;
  float animationEnd = 0;

  // Where in the animation the pose is taken: track time wrapped into the
  // played part when looping, held at its end otherwise.
  float animationTime() const;
  // True once track time has reached the end of the played part (for a
  // looping entry: at least one loop finished).
  bool isComplete() const;
  // The entry queued after this one, or null.
  const std::shared_ptr<TrackEntry>& next() const { return next_; }

  // Raised for this entry only, after the state's own handlers.
  TrackEntryEvent Start, End, Complete;

 private:
  friend class AnimationState;
  // Back to a fresh entry, handlers dropped.
  void Reuse(int trackIndex, std::shared_ptr<Animation> animation, bool loop);
  int trackIndex_;
  std::shared_ptr<Animation> animation_;
  std::shared_ptr<TrackEntry> next_;
  bool completedOnce_ = false;
};

class AnimationState {
 public:
  explicit AnimationState(std::shared_ptr<const SkeletonData> data);

  const SkeletonData& data() const { return *data_; }
  // Multiplies every track's advance.
  float timeScale = 1;

  // Plays the animation now on the track, replacing what plays there and
  // dropping its queue. ArgumentException for an unknown name or a negative track.
  std::shared_ptr<TrackEntry> SetAnimation(int trackIndex, std::string_view animationName, bool loop);
  std::shared_ptr<TrackEntry> SetAnimation(int trackIndex, std::shared_ptr<Animation> animation, bool loop);
  // Queues the animation after the track's last entry. A delay of 0 or less
  // counts from the end of that entry (one loop of it when it loops); an
  // empty track plays it after `delay` seconds.
  std::shared_ptr<TrackEntry> AddAnimation(int trackIndex, std::string_view animationName, bool loop, float delay);
  // The entry playing on the track, or null.
  std::shared_ptr<TrackEntry> GetCurrent(int trackIndex) const;
  void ClearTrack(int trackIndex);
  void ClearTracks();
  const std::vector<std::shared_ptr<TrackEntry>>& tracks() const { return tracks_; }

  // Advances every track by `delta` seconds (before the time scales).
  void Update(float delta);
  // Poses the skeleton from every track; false when no track plays.
  bool Apply(Skeleton& skeleton);
  // Forgets the events not delivered yet, also in a delivery that runs now; the
  // component playing the state calls it when it is destroyed.
  void DropEvents() { events_.clear(); }

  // Raised for every entry, before the entry's own handlers.
  TrackEntryEvent Start, End, Complete;

 private:
  enum class EventType : uint8_t { Start, End, Complete };
  struct Event {
    EventType type;
    std::shared_ptr<TrackEntry> entry;
  };
  std::shared_ptr<Animation> FindAnimation(std::string_view name) const;
  std::shared_ptr<TrackEntry> NewEntry(int trackIndex, std::shared_ptr<Animation> animation, bool loop);
  void SetCurrent(int trackIndex, std::shared_ptr<TrackEntry> entry);
  void Retire(const std::shared_ptr<TrackEntry>& entry);
  void Queue(EventType type, const std::shared_ptr<TrackEntry>& entry);
  void Drain();

  std::shared_ptr<const SkeletonData> data_;
  std::vector<std::shared_ptr<TrackEntry>> tracks_;
  // Animations that stopped playing; their keyed values go back to the setup
  // pose at the next Apply.
  std::vector<std::shared_ptr<Animation>> retired_;
  std::vector<Event> events_;
  // Entries made so far (a few), reused once nothing else holds them.
  std::vector<std::shared_ptr<TrackEntry>> entries_;
  bool draining_ = false;
};

// One frame of a skeleton component's animation: moves `state` by `seconds`,
// then poses `skeleton`, unless a handler the update raised destroyed `owner`
// or remade its state or skeleton. Both are held across the update. True when
// the pose was made, so the caller raises its UpdateComplete.
bool UpdateAndPose(const Object& owner, const std::shared_ptr<AnimationState>& state,
                   const std::shared_ptr<Skeleton>& skeleton, float seconds);

}  // namespace engine
