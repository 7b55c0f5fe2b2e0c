/*
 * Plays animations on numbered tracks and poses a skeleton from them. Setting or clearing an entry
 * changes the tracks at once, while the Start, End and Complete notices go into one list that
 * Drain walks afterwards, so handlers find the tracks already changed. Update moves the track
 * times, counts finished loops and hands a track on to its queued entry. Apply then undoes what
 * retired animations keyed and poses from the tracks in index order. UpdateAndPose runs both for a
 * component, Update first. Entries come from a small pool and are free again once nothing but the
 * pool holds them.
 */
#include "engine/anim/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/anim/Skeleton.h"
#include "engine/anim/SkeletonData.h"
#include "engine/core/Errors.h"
#include "engine/core/Object.h"

namespace engine {
namespace {

// Frame times summed in float fall a hair short of round totals (60 steps of
// 1/60 s); a loop this close to its end counts as finished.
constexpr double kEndTolerance = 1e-5;
// One step never raises more than this many Complete events of an entry,
// whatever the step's length.
constexpr double kMaxLoopsPerStep = 1000;
// Entries kept for reuse: one playing and one replacing it per track, for a couple of tracks.
constexpr size_t kKeptEntries = 4;

}  // namespace

TrackEntry::TrackEntry(int trackIndex, std::shared_ptr<Animation> animation, bool loop_)
    : loop(loop_), trackIndex_(trackIndex), animation_(std::move(animation)) {
  // The played part starts as the whole animation. Spare pool entries have no animation and get an
  // empty part; Reuse fills them in before they reach a track.
  animationEnd = animation_ ? animation_->duration() : 0;
}

// Has to set back whatever the former user could have changed, handlers included, or the next
// animation would inherit a speed or call functions meant for another one. A field added to
// TrackEntry needs its line here too.
void TrackEntry::Reuse(int trackIndex, std::shared_ptr<Animation> animation, bool loop_) {
  loop = loop_;
  trackTime = 0;
  delay = 0;
  timeScale = 1;
  alpha = 1;
  animationStart = 0;
  // Read before the pointer is moved into animation_ below, which leaves the parameter empty.
  animationEnd = animation ? animation->duration() : 0;
  Start.Clear();
  End.Clear();
  Complete.Clear();
  trackIndex_ = trackIndex;
  animation_ = std::move(animation);
  next_.reset();
  completedOnce_ = false;
}

// With a part from 1 to 3 s and a track time of 5 s, a looping entry gives 1 + fmod(5, 2) = 2, and
// a non-looping one gives min(1 + 5, 3) = 3. At exactly 4 s the looping one is back at 1, so its
// end pose is not shown there. A negative track time counts as 0.
float TrackEntry::animationTime() const {
  double span = animationEnd - animationStart;
  if (span <= 0) return animationStart;
  if (loop) return static_cast<float>(animationStart + std::fmod(std::max(trackTime, 0.0), span));
  return static_cast<float>(std::min<double>(animationStart + std::max(trackTime, 0.0), animationEnd));
}

// The answer follows trackTime, so setting that back to 0 makes it false again. An empty part has
// no end to compare with, so there the flag set by Update decides.
bool TrackEntry::isComplete() const {
  double span = animationEnd - animationStart;
  return span <= 0 ? completedOnce_ : trackTime + kEndTolerance >= span;
}

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {
  // data() and FindAnimation use the pointer without a check, so null is refused here.
  if (!data_) throw ArgumentException("an animation state needs skeleton data");
  events_.reserve(32);
  retired_.reserve(8);
  tracks_.reserve(2);
  entries_.reserve(kKeptEntries);
  // Two spare entries from the start: the first play and a restart over it take them.
  for (int i = 0; i < 2; ++i) entries_.push_back(std::make_shared<TrackEntry>(0, nullptr, false));
}

// A use count of 1 means the pool is the sole holder: tracks, queues, waiting events and callers
// each add one. An entry a script still keeps is therefore not rewritten under it.
std::shared_ptr<TrackEntry> AnimationState::NewEntry(int trackIndex, std::shared_ptr<Animation> animation, bool loop) {
  for (const auto& e : entries_)
    if (e.use_count() == 1) {
      e->Reuse(trackIndex, std::move(animation), loop);
      return e;
    }
  auto e = std::make_shared<TrackEntry>(trackIndex, std::move(animation), loop);
  // Beyond kKeptEntries the entry stays out of the pool and is freed when its last holder lets go,
  // so a burst of entries does not make the scan above longer for good.
  if (entries_.size() < kKeptEntries) entries_.push_back(e);
  return e;
}

std::shared_ptr<Animation> AnimationState::FindAnimation(std::string_view name) const {
  std::shared_ptr<Animation> a = data_->FindAnimation(name);
  // Thrown before a track or pool entry has been touched, so a wrong name leaves what plays as it
  // was.
  if (!a) throw ArgumentException("animation not found: " + std::string(name));
  return a;
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int trackIndex, std::string_view animationName, bool loop) {
  return SetAnimation(trackIndex, FindAnimation(animationName), loop);
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int trackIndex, std::shared_ptr<Animation> animation,
                                                         bool loop) {
  if (trackIndex < 0) throw ArgumentException("a track index of 0 or more expected");
  if (!animation) throw ArgumentException("an animation expected");
  auto entry = NewEntry(trackIndex, std::move(animation), loop);
  SetCurrent(trackIndex, entry);
  // Called from inside a handler, this returns at once and the walk already running delivers the
  // events. Otherwise the handlers run here and may replace the entry again, so the one returned
  // need not be current any more.
  Drain();
  return entry;
}

std::shared_ptr<TrackEntry> AnimationState::AddAnimation(int trackIndex, std::string_view animationName, bool loop,
                                                         float delay) {
  if (trackIndex < 0) throw ArgumentException("a track index of 0 or more expected");
  auto entry = NewEntry(trackIndex, FindAnimation(animationName), loop);
  std::shared_ptr<TrackEntry> last = GetCurrent(trackIndex);
  if (!last) {
    // On an empty track the entry becomes current straight away and its Start is raised now,
    // although it poses nothing until the delay has run out in Update.
    entry->delay = std::max(delay, 0.0f);
    SetCurrent(trackIndex, entry);
    Drain();
    return entry;
  }
  while (last->next_) last = last->next_;
  // With a last entry of 2 s, a delay of 0 becomes 2 and one of -0.5 becomes 1.5, half a second
  // before its end. A delay of -3 would give -1 and is raised to 0 below.
  if (delay <= 0) delay += std::max(last->animationEnd - last->animationStart, 0.0f);
  // A queued entry's delay counts in its predecessor's track time, from that one's start.
  entry->delay = std::max(delay, 0.0f);
  last->next_ = entry;
  return entry;
}

std::shared_ptr<TrackEntry> AnimationState::GetCurrent(int trackIndex) const {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return nullptr;
  return tracks_[static_cast<size_t>(trackIndex)];
}

void AnimationState::ClearTrack(int trackIndex) {
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks_.size()) return;
  // Moving the pointer out leaves the slot null, so handlers already see the track as empty when
  // Drain raises End.
  std::shared_ptr<TrackEntry> current = std::move(tracks_[static_cast<size_t>(trackIndex)]);
  if (current) Retire(current);
  Drain();
}

void AnimationState::ClearTracks() {
  // Events are delivered after the loop, not inside it, so the first End handler finds the other
  // tracks stopped as well and cannot resize tracks_ during the walk.
  for (size_t i = 0; i < tracks_.size(); ++i)
    if (std::shared_ptr<TrackEntry> current = std::move(tracks_[i])) Retire(current);
  Drain();
}

void AnimationState::Retire(const std::shared_ptr<TrackEntry>& entry) {
  // Drops the queue behind the entry. The entries waiting there never started, so they get no End.
  entry->next_.reset();
  // There is no skeleton at hand here, so the animation is remembered until Apply can reset what
  // it keyed.
  retired_.push_back(entry->animation_);
  Queue(EventType::End, entry);
}

void AnimationState::SetCurrent(int trackIndex, std::shared_ptr<TrackEntry> entry) {
  // Skipped tracks in between are filled with null, which the loops over tracks_ pass over.
  // Growing moves the slots, so the reference below is taken afterwards.
  if (static_cast<size_t>(trackIndex) >= tracks_.size()) tracks_.resize(static_cast<size_t>(trackIndex) + 1);
  std::shared_ptr<TrackEntry>& slot = tracks_[static_cast<size_t>(trackIndex)];
  // Retiring comes first so that End of the old entry is queued ahead of Start of the new one.
  if (slot) Retire(slot);
  slot = std::move(entry);
  Queue(EventType::Start, slot);
}

void AnimationState::Queue(EventType type, const std::shared_ptr<TrackEntry>& entry) {
  events_.push_back({type, entry});
}

void AnimationState::Drain() {
  if (draining_) return;
  // A handler may destroy the component holding this state: the scope keeps it
  // (and so the state) until the drain ends.
  DispatchScope dispatch;
  // Leave is declared after the dispatch scope and so is destroyed before it, while the state's
  // memory is still held. It also runs when a handler throws; the undelivered events are then
  // dropped and later calls can drain again.
  draining_ = true;
  struct Leave {
    AnimationState& state;
    ~Leave() {
      state.events_.clear();
      state.draining_ = false;
    }
  } leave{*this};
  // Handlers may queue more events (by setting animations); they are
  // delivered in the same walk. One that destroys the playing component drops
  // the rest (DropEvents), so the state's handlers run first and the entry's
  // only while the event still stands.
  for (size_t i = 0; i < events_.size(); ++i) {
    // Copied out because a handler may queue events and make the vector reallocate. The copy also
    // keeps the entry out of reuse while its handlers run.
    std::shared_ptr<TrackEntry> entry = events_[i].entry;
    const EventType type = events_[i].type;
    TrackEntryEvent& all = type == EventType::Start ? Start : type == EventType::End ? End : Complete;
    TrackEntryEvent& own = type == EventType::Start ? entry->Start
                           : type == EventType::End ? entry->End
                                                    : entry->Complete;
    all.Invoke(entry);
    if (i >= events_.size()) break;
    own.Invoke(entry);
  }
}

void AnimationState::Update(float delta) {
  // Summed in double, since track times grow for as long as an entry plays.
  const double scaled = static_cast<double>(delta) * timeScale;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    std::shared_ptr<TrackEntry>& current = tracks_[i];
    if (!current) continue;
    double step = scaled * current->timeScale;
    if (current->delay > 0) {
      // A current entry waits out its delay before its track time runs.
      double wait = std::min<double>(current->delay, std::max(step, 0.0));
      current->delay -= static_cast<float>(wait);
      // With 0.1 s of delay left and a step of 0.25 s, 0.1 goes to the delay and 0.15 moves the
      // track time. A negative step leaves the delay alone.
      step -= wait;
      if (current->delay > 0) continue;
      current->delay = 0;
    }
    const double before = current->trackTime;
    current->trackTime += step;
    const double after = current->trackTime;

    const double span = current->animationEnd - current->animationStart;
    if (step > 0) {
      if (span <= 0) {
        // An empty part ends as soon as time moves: a looping one completes once per step, a
        // non-looping one a single time.
        if (current->loop || !current->completedOnce_) Queue(EventType::Complete, current);
        current->completedOnce_ = true;
      } else if (current->loop) {
        // Counts the loop ends passed. For a 1 s part going from 0.9 to 3.1 that is 3 - 0 = 3
        // events. The tolerance is added on both sides, so an end counted slightly early is not
        // counted again by the next step.
        double loops = std::floor((after + kEndTolerance) / span) - std::floor((before + kEndTolerance) / span);
        loops = std::min(loops, kMaxLoopsPerStep);
        for (int n = 0; n < static_cast<int>(loops); ++n) Queue(EventType::Complete, current);
        if (loops > 0) current->completedOnce_ = true;
      } else if (before + kEndTolerance < span && after + kEndTolerance >= span) {
        // Needs the end to lie between before and after, so an entry holding its last pose does
        // not raise this again.
        Queue(EventType::Complete, current);
        current->completedOnce_ = true;
      }
    }

    // The queued entry takes over once its predecessor's track time reaches its delay.
    if (std::shared_ptr<TrackEntry> next = current->next_; next && after + kEndTolerance >= next->delay) {
      // The overshoot is turned from the old entry's speed into the new one's. If the old one ran
      // at scale 2 and is at 2.1 s for a delay of 2, the 0.1 s over becomes 0.05 s at scale 1. The
      // lower bound keeps a scale of 0 from dividing by zero.
      next->trackTime = std::max(after - next->delay, 0.0) * next->timeScale / std::max(current->timeScale, 1e-6f);
      next->delay = 0;
      current->next_.reset();
      // The new entry keeps its own next_, so the rest of the queue follows it. The track exists
      // already, so tracks_ is not resized and the reference held by this loop stays valid.
      SetCurrent(static_cast<int>(i), std::move(next));
    }
  }
  // Delivered once the walk over the tracks is over, because a handler may add tracks and so move
  // the slots.
  Drain();
}

bool AnimationState::Apply(Skeleton& skeleton) {
  // Must come before posing: done later, it would wipe values the new animations have just
  // written. Bones that only the old animation keyed thus return to the setup pose.
  for (const auto& a : retired_) a->ResetKeyed(skeleton);
  retired_.clear();
  bool applied = false;
  for (const auto& entry : tracks_) {
    // An entry still waiting out its delay does not pose. The animation pointer needs no check,
    // since SetAnimation and AddAnimation refuse a null one before it gets on a track.
    if (!entry || entry->delay > 0) continue;
    entry->animation_->Apply(skeleton, entry->animationTime(), entry->alpha);
    applied = true;
  }
  return applied;
}

}  // namespace engine

// ---- script surface ---------------------------------------------------------------

#include "engine/core/Reflect.h"

namespace engine {

using namespace reflect;
using EntryPtr = std::shared_ptr<TrackEntry>;
using EntryHandler = std::function<void(EntryPtr)>;

REELWICK_REFLECT(AnimationState) {
  Class<Animation>("Engine.Animation", "A skeletal animation of a skeleton's data")
      .readonly("Name", &Animation::name, "The animation's name")
      .readonly("Duration", &Animation::duration, "Seconds of one play");

  // The writable fields act directly on the entry and are read by the next Update or Apply.
  // Setting TrackTime raises no Complete for the time skipped, as Update compares only the times
  // before and after its own step.
  Class<TrackEntry>("Engine.TrackEntry", "An animation playing, or queued, on a track of an animation state")
      .readonly("TrackIndex", &TrackEntry::trackIndex, "The track it plays on")
      .readonly("Animation", &TrackEntry::animation, "The animation played")
      .field("Loop", &TrackEntry::loop, "Plays again from the start at its end")
      .field("TrackTime", &TrackEntry::trackTime, "Seconds played since it became current; set 0 to restart")
      .field("Delay", &TrackEntry::delay, "Seconds left before it plays")
      .field("TimeScale", &TrackEntry::timeScale, "Multiplies this entry's advance")
      .field("Alpha", &TrackEntry::alpha, "How much of the pose it sets over lower tracks (0 to 1)")
      .field("AnimationStart", &TrackEntry::animationStart, "First animation second played")
      .field("AnimationEnd", &TrackEntry::animationEnd, "Last animation second played")
      .readonly("AnimationTime", &TrackEntry::animationTime, "The animation second posed now")
      .readonly("IsComplete", &TrackEntry::isComplete, "Reached the end of its played part at least once")
      .readonly("Next", &TrackEntry::next, "The entry queued after it, or nil")
      .method(
          "AddComplete", [](TrackEntry& e, EntryHandler h) { return e.Complete.Add(std::move(h)); },
          "Calls the function with the entry at each finished loop; returns an id for RemoveComplete")
      .names({"handler"})
      .method(
          "RemoveComplete", [](TrackEntry& e, int id) { return e.Complete.Remove(id); }, "Removes a Complete handler")
      .names({"id"})
      .method(
          "AddStart", [](TrackEntry& e, EntryHandler h) { return e.Start.Add(std::move(h)); },
          "Calls the function when the entry starts playing; returns an id")
      .names({"handler"})
      .method(
          "RemoveStart", [](TrackEntry& e, int id) { return e.Start.Remove(id); }, "Removes a Start handler")
      .names({"id"})
      .method(
          "AddEnd", [](TrackEntry& e, EntryHandler h) { return e.End.Add(std::move(h)); },
          "Calls the function when the entry is replaced or cleared; returns an id")
      .names({"handler"})
      .method(
          "RemoveEnd", [](TrackEntry& e, int id) { return e.End.Remove(id); }, "Removes an End handler")
      .names({"id"});

  Class<AnimationState>("Engine.AnimationState", "Plays a skeleton's animations on numbered tracks")
      .field("TimeScale", &AnimationState::timeScale, "Multiplies the advance of every track")
      .method(
          "SetAnimation",
          [](AnimationState& s, int track, const std::string& name, bool loop) {
            // The string converts to a string_view and so picks the overload that looks the
            // animation up by name.
            return s.SetAnimation(track, name, loop);
          },
          "Plays the named animation now on the track, replacing what plays there; returns its entry")
      .names({"track", "animationName", "loop"})
      .method("AddAnimation",
              [](AnimationState& s, int track, const std::string& name, bool loop, float delay) {
                return s.AddAnimation(track, name, loop, delay);
              },
              "Queues the named animation after the track's last entry (delay <= 0: from that one's end)", {Value(0.0)})
      .names({"track", "animationName", "loop", "delay"})
      .method("GetCurrent", &AnimationState::GetCurrent, "The entry playing on the track, or nil")
      .names({"track"})
      .method("ClearTrack", &AnimationState::ClearTrack, "Stops the track and drops its queue")
      .names({"track"})
      .method("ClearTracks", &AnimationState::ClearTracks, "Stops every track")
      .method("Update", &AnimationState::Update, "Advances every track by seconds (before the time scales)")
      .names({"seconds"})
      .method(
          "AddComplete", [](AnimationState& s, EntryHandler h) { return s.Complete.Add(std::move(h)); },
          "Calls the function with the entry at each finished loop of any track; returns an id")
      .names({"handler"})
      .method(
          "RemoveComplete", [](AnimationState& s, int id) { return s.Complete.Remove(id); },
          "Removes a Complete handler")
      .names({"id"})
      .method(
          "AddStart", [](AnimationState& s, EntryHandler h) { return s.Start.Add(std::move(h)); },
          "Calls the function when any entry starts playing; returns an id")
      .names({"handler"})
      .method(
          "RemoveStart", [](AnimationState& s, int id) { return s.Start.Remove(id); }, "Removes a Start handler")
      .names({"id"})
      .method(
          "AddEnd", [](AnimationState& s, EntryHandler h) { return s.End.Add(std::move(h)); },
          "Calls the function when any entry is replaced or cleared; returns an id")
      .names({"handler"})
      .method(
          "RemoveEnd", [](AnimationState& s, int id) { return s.End.Remove(id); }, "Removes an End handler")
      .names({"id"});
}

bool UpdateAndPose(const Object& owner, const std::shared_ptr<AnimationState>& state,
                   const std::shared_ptr<Skeleton>& skeleton, float seconds) {
  if (!state || !skeleton) return false;
  DispatchScope dispatch;
  // The parameters are references, possibly to the owner's own members, which a handler can
  // reassign. The copies keep both objects alive through the update, and comparing them with the
  // references below shows whether they were replaced.
  const std::shared_ptr<AnimationState> heldState = state;
  const std::shared_ptr<Skeleton> heldSkeleton = skeleton;
  heldState->Update(seconds);
  if (owner.destroying() || heldState != state || heldSkeleton != skeleton) return false;
  // The result is not used: with no track playing, the retired animations are still reset, the
  // world transforms are refreshed and the caller gets true.
  heldState->Apply(*heldSkeleton);
  heldSkeleton->UpdateWorldTransform();
  return true;
}

}  // namespace engine
