/*
 * Simulates a phone's ads SDK: ads load, show and close according to configured settings, and
 * their events arrive later as timed tasks. LoadAd and Show move the ad's own state first, then
 * post tasks to the single Sdk object, whose queue runs them in due order, on its own thread or,
 * when it has none, inside Pump or Flush. Each task checks the ad's state again before raising an
 * event, because the ad may have been reloaded or destroyed since. The ad's mutex and the Sdk's
 * are never held together, and events are raised with neither held, so a handler may call back
 * into the ad. The settings come from Configure or from the REELWICK_ADS text.
 */
#include "engine/platform/AdsSdk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"

namespace engine::platform {

// Load and show state of one ad; every field is guarded by `mutex`.
struct AdState {
  // A load goes None, Loading, then Loaded, or back to None when it fails. A show goes Loaded,
  // Showing, Closed. LoadAd may start again from any phase but Showing.
  enum class Phase { None, Loading, Loaded, Showing, Closed };
  AdKind kind;
  std::string adUnitId;
  mutable std::mutex mutex;
  Phase phase = Phase::None;
  uint64_t loadGeneration = 0;  // a newer LoadAd makes the older one's outcome stale
  bool destroyed = false;

  bool alive() const {
    std::lock_guard lock(mutex);
    return !destroyed;
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// Error codes as the phone SDK numbers them.
constexpr int kInternalError = 0;
constexpr int kInvalidRequest = 1;
constexpr int kNoFill = 3;

// Fixed when LoadAd is called, not when the latency has passed, so a Configure in between does not
// change a load already under way.
struct LoadOutcome {
  bool fails = false;
  AdError error;
  std::chrono::milliseconds latency{0};
};

// The SDK thread and its queue of timed events.
class Sdk {
 public:
  // Built on first use. The destructor at exit goes through Shutdown, because destroying a
  // std::thread that is still joinable ends the program.
  static Sdk& instance() {
    static Sdk sdk;
    return sdk;
  }
  ~Sdk() { Shutdown(); }

  void Initialize(const std::string& appId) {
    if (appId.empty()) {
      Log::Error("ads sdk: Initialize needs an application ID; ads will not load");
      return;
    }
    // Read before taking the lock: a malformed variable is logged.
    bool configured;
    {
      std::lock_guard lock(mutex_);
      configured = configured_;
    }
    AdsSdk::Settings fromEnvironment;
    if (!configured) fromEnvironment = AdsSdk::Settings::FromEnvironment();
    std::lock_guard lock(mutex_);
    appId_ = appId;
    initialized_ = true;
    // Checked again because Configure may have run while the lock was released to read the
    // environment; explicit settings win over the variable.
    if (!configured_) settings_ = fromEnvironment;
    StartLocked();
  }

  bool initialized() {
    std::lock_guard lock(mutex_);
    return initialized_;
  }
  std::string appId() {
    std::lock_guard lock(mutex_);
    return appId_;
  }
  void Configure(AdsSdk::Settings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
    configured_ = true;
    // failFirst counts loads from the latest Configure, so each new configuration begins its
    // failures afresh.
    loadsSinceConfigure_[0] = loadsSinceConfigure_[1] = 0;
  }
  AdsSdk::Settings settings() {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  AdsSdk::Counts counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  std::thread::id threadId() {
    std::lock_guard lock(mutex_);
    return threadId_;
  }

  AdBehaviour behaviour(AdKind kind) {
    std::lock_guard lock(mutex_);
    return kind == AdKind::Interstitial ? settings_.interstitial : settings_.rewarded;
  }

  void CountCreated(AdKind kind) {
    std::lock_guard lock(mutex_);
    (kind == AdKind::Interstitial ? counts_.interstitialsCreated : counts_.rewardedCreated)++;
  }
  void CountShow(AdKind kind) {
    std::lock_guard lock(mutex_);
    (kind == AdKind::Interstitial ? counts_.interstitialShows : counts_.rewardedShows)++;
  }

  // Counts the load and decides how it ends.
  LoadOutcome DecideLoad(AdKind kind) {
    std::lock_guard lock(mutex_);
    const bool interstitial = kind == AdKind::Interstitial;
    (interstitial ? counts_.interstitialLoads : counts_.rewardedLoads)++;
    const AdBehaviour& b = interstitial ? settings_.interstitial : settings_.rewarded;
    // The count before this load. With failFirst = 2, attempts 0 and 1 fail and attempt 2 is the
    // first that can fill. Each kind of ad has its own counter, shared by all ads of that kind.
    const int attempt = loadsSinceConfigure_[interstitial ? 0 : 1]++;
    LoadOutcome out;
    out.latency = b.loadLatency;
    // Takes precedence over the configured behaviour and drops the latency, so the failure is due
    // at once. It is still delivered as an event and not from inside LoadAd.
    if (!initialized_) {
      out.fails = true;
      out.error = {kInternalError, "the ads SDK is not initialised"};
      out.latency = std::chrono::milliseconds(0);
    } else if (attempt < b.failFirst || !b.fill) {
      out.fails = true;
      out.error = {kNoFill, "No fill"};
    }
    return out;
  }

  void Post(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stop_) return;  // shutting down: nothing more is raised
    StartLocked();
    // The sequence number keeps tasks with the same due time in the order they were posted; Show
    // relies on this for the order of its events.
    queue_.push_back({Clock::now() + delay, nextSequence_++, std::move(task)});
    std::push_heap(queue_.begin(), queue_.end(), Later);
    // The thread may be asleep until a later event's time, so it has to wake and look at the front
    // of the queue again.
    wake_.notify_all();
  }

  void Flush() {
    if constexpr (!AdsSdk::kOwnThread) {
      RunDue();
      return;
    }
    std::unique_lock lock(mutex_);
    // While a callback runs, running_ is true, so a wait from inside it would be for itself and
    // never end.
    if (std::this_thread::get_id() == threadId_) {
      Log::Error("ads sdk: Flush called on the SDK thread");
      return;
    }
    // Read once, so the wait covers only what is due at this moment; an event due in ten seconds
    // does not hold it up. The running_ test makes it wait for the callback in progress too, since
    // that task has already left the queue.
    const Clock::time_point now = Clock::now();
    idle_.wait(lock,
               [&] { return !thread_.joinable() || (!running_ && (queue_.empty() || queue_.front().due > now)); });
  }

  void Shutdown() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      // A thread cannot join itself, so a callback may not shut the SDK down.
      if (thread_.joinable() && std::this_thread::get_id() == threadId_) {
        Log::Error("ads sdk: Shutdown called on the SDK thread");
        return;
      }
      stop_ = true;
      // Moved out under the lock and joined after it is released: Run needs the mutex to wake and
      // see stop_, so joining with it held would deadlock. It also leaves thread_ not joinable,
      // which lets a waiting Flush return.
      thread = std::move(thread_);
      wake_.notify_all();
    }
    if (thread.joinable()) thread.join();
    // Dropped outside the lock: a task's captures may run destructors that post.
    std::vector<Scheduled> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queue_);
      // The thread has ended by now, so clearing stop_ lets Post and Initialize work again,
      // starting from default settings and zero counts.
      stop_ = false;
      running_ = false;
      threadId_ = {};
      appId_.clear();
      initialized_ = false;
      configured_ = false;
      settings_ = {};
      counts_ = {};
      loadsSinceConfigure_[0] = loadsSinceConfigure_[1] = 0;
    }
    idle_.notify_all();
  }

 private:
  struct Scheduled {
    Clock::time_point due;
    uint64_t sequence;
    std::function<void()> task;
  };
  // Heap order: the earliest due first, and among equal times the first posted.
  static bool Later(const Scheduled& a, const Scheduled& b) {
    // The standard heap functions put the greatest element first, so "later" stands in for "less".
    // With equal due times and sequences 4 and 5, Later(5, 4) is true and 4 comes out first.
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
  }

  // Without a thread of its own, the SDK's events wait for Pump or Flush.
  void StartLocked() {
    // Called with mutex_ held. The new thread's first act is to take that mutex, so threadId_ is
    // set before any callback can compare against it.
    if constexpr (!AdsSdk::kOwnThread) return;
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
    threadId_ = thread_.get_id();
  }

  // The events due by now, raised on the calling thread, in order.
  void RunDue() {
    std::unique_lock lock(mutex_);
    // Read once before the loop, so tasks that keep posting delayed work cannot hold the caller
    // here.
    const Clock::time_point now = Clock::now();
    while (!stop_ && !queue_.empty() && queue_.front().due <= now) RunFirstLocked(lock);
  }

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      // Copied, because the wait releases the lock and a Post meanwhile may move the queue's
      // elements. After each wake the loop starts over, which covers a stop, an earlier event and
      // a spurious wake alike.
      const Clock::time_point due = queue_.front().due;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      RunFirstLocked(lock);
    }
  }

  // Raises the first event of the queue with the lock released. The SDK
  // survives a callback that throws, as the phone's does; the engine above
  // never lets one escape.
  void RunFirstLocked(std::unique_lock<std::mutex>& lock) {
    // Moves the earliest event to the back of the vector, where it can be taken out. It leaves the
    // queue before it runs, so the callback may post new events freely.
    std::pop_heap(queue_.begin(), queue_.end(), Later);
    std::function<void()> task = std::move(queue_.back().task);
    queue_.pop_back();
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      Log::Error(std::string("ads sdk: an event callback threw: ") + e.what());
    } catch (...) {
      Log::Error("ads sdk: an event callback threw");
    }
    // Destroys the captures while the lock is still released: a destructor among them that calls
    // into the Sdk would otherwise block on mutex_, which is not recursive.
    task = nullptr;
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }

  // Guards the queue, the thread handle, the settings and the counts below. Methods ending in
  // Locked expect it to be held on entry.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<Scheduled> queue_;
  uint64_t nextSequence_ = 0;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
  std::thread::id threadId_;

  std::string appId_;
  bool initialized_ = false;
  bool configured_ = false;
  AdsSdk::Settings settings_;
  AdsSdk::Counts counts_;
  int loadsSinceConfigure_[2] = {0, 0};
};

// ---- settings text ---------------------------------------------------------

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(separator, start);
    // Empty parts are kept, so "a,,b" gives three and empty text gives one. Parse decides which of
    // them are errors. The parts are views into s and must not outlive it.
    parts.push_back(Trim(s.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

[[noreturn]] void Refuse(std::string_view what, std::string_view text) {
  throw std::invalid_argument("REELWICK_ADS: " + std::string(what) + " in \"" + std::string(text) + "\"");
}

// "200ms", "2s" or a bare count of milliseconds; at most a day.
std::chrono::milliseconds ParseDuration(std::string_view s, std::string_view text) {
  int64_t scale = 1;
  // "ms" has to be tried first, since "200ms" also ends in "s" and would leave "200m" behind.
  if (s.ends_with("ms")) {
    s.remove_suffix(2);
  } else if (s.ends_with("s")) {
    s.remove_suffix(1);
    scale = 1000;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The limit is divided by the scale before comparing, so the product below cannot overflow: at
  // most 86400 for seconds, 86400000 for milliseconds. Requiring end to reach the last character
  // refuses leftovers such as "12x".
  if (s.empty() || error != std::errc() || end != s.data() + s.size() || value < 0 || value > 86'400'000 / scale)
    Refuse("bad duration '" + std::string(s) + "'", text);
  return std::chrono::milliseconds(value * scale);
}

int ParseCount(std::string_view s, std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || error != std::errc() || end != s.data() + s.size() || value < 0)
    Refuse("bad count '" + std::string(s) + "'", text);
  return value;
}

double ParseAmount(std::string_view s, std::string_view text) {
  // strtod needs a terminating zero, which a view into a longer text does not have. It also
  // accepts "inf" and "nan", hence the check for a finite value.
  std::string copy(s);
  char* end = nullptr;
  double value = copy.empty() ? NAN : std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0)
    Refuse("bad reward amount '" + copy + "'", text);
  return value;
}

void ParseOption(std::string_view option, AdKind kind, AdBehaviour& b, std::string_view text) {
  // The first ':' or '=' splits name from value, so "reward=10:coins" becomes "reward" and
  // "10:coins". Without a mark the whole option is the name, and the separator '\0' makes options
  // that need a value refuse.
  const size_t mark = option.find_first_of(":=");
  const std::string_view name = option.substr(0, mark);
  const std::string_view value = mark == std::string_view::npos ? std::string_view() : option.substr(mark + 1);
  const bool hasValue = mark != std::string_view::npos;
  const char separator = hasValue ? option[mark] : '\0';
  const char* kindName = kind == AdKind::Interstitial ? "interstitial" : "rewarded";
  auto refuse = [&](std::string_view why) { Refuse(std::string(why) + " '" + std::string(option) + "'", text); };

  if (name == "load" || name == "fail") {
    if (hasValue && separator != ':') refuse("write the latency after ':' in");
    // Options apply from left to right, so in "fail,load" the last one wins and the ad fills.
    b.fill = name == "load";
    if (hasValue) b.loadLatency = ParseDuration(value, text);
  } else if (name == "fail-first") {
    if (separator != '=') refuse("write the count after '=' in");
    b.failFirst = ParseCount(value, text);
  } else if (name == "show") {
    if (separator != ':') refuse("write the time shown after ':' in");
    b.showDuration = ParseDuration(value, text);
  } else if (name == "reward" && kind == AdKind::Rewarded) {
    b.reward = true;
    if (hasValue) {
      if (separator != '=') refuse("write the reward after '=' in");
      // "10:coins" gives amount 10 and type "coins"; plain "10" changes the amount and leaves the
      // type as it was.
      const size_t colon = value.find(':');
      b.rewardValue.amount = ParseAmount(value.substr(0, colon), text);
      if (colon != std::string_view::npos) {
        std::string_view type = Trim(value.substr(colon + 1));
        if (type.empty()) refuse("empty reward type in");
        b.rewardValue.type = std::string(type);
      }
    }
  } else if (name == "show-fail" && kind == AdKind::Rewarded && !hasValue) {
    b.failToShow = true;
  } else if (name == "leave" && kind == AdKind::Interstitial && !hasValue) {
    b.leaveApplication = true;
  } else {
    refuse(std::string("unknown option for ") + kindName + ":");
  }
}

}  // namespace

// ---- AdsSdk ----------------------------------------------------------------

AdsSdk::Settings AdsSdk::Settings::Parse(std::string_view text) {
  Settings settings;
  for (std::string_view clause : Split(text, ';')) {
    // Allows a trailing ';' and makes empty text mean the default settings. An empty option, by
    // contrast, is refused further down, so "rewarded=" is an error.
    if (clause.empty()) continue;
    // Only the first '=' separates the kind; later ones belong to options, as in
    // "rewarded=reward=10:coins".
    const size_t equals = clause.find('=');
    if (equals == std::string_view::npos) Refuse("expected kind=options, got '" + std::string(clause) + "'", text);
    const std::string_view kindName = Trim(clause.substr(0, equals));
    AdKind kind;
    if (kindName == "interstitial")
      kind = AdKind::Interstitial;
    else if (kindName == "rewarded")
      kind = AdKind::Rewarded;
    else
      Refuse("unknown ad kind '" + std::string(kindName) + "' (interstitial or rewarded)", text);
    // A reference into settings, so two clauses for the same kind add up instead of the second
    // replacing the first.
    AdBehaviour& b = kind == AdKind::Interstitial ? settings.interstitial : settings.rewarded;
    for (std::string_view option : Split(clause.substr(equals + 1), ',')) {
      if (option.empty()) Refuse("empty option for " + std::string(kindName), text);
      ParseOption(option, kind, b, text);
    }
  }
  return settings;
}

AdsSdk::Settings AdsSdk::Settings::FromEnvironment() {
  const char* text = std::getenv("REELWICK_ADS");
  if (!text || !*text) return {};
  try {
    return Parse(text);
  } catch (const std::invalid_argument& e) {
    Log::Error(std::string(e.what()) + "; the ads use the default settings");
    // One bad clause discards the whole text: what Parse had read before it threw is lost, so no
    // half-applied settings remain.
    return {};
  }
}

void AdsSdk::Initialize(const std::string& appId) { Sdk::instance().Initialize(appId); }
bool AdsSdk::initialized() { return Sdk::instance().initialized(); }
std::string AdsSdk::appId() { return Sdk::instance().appId(); }
void AdsSdk::Configure(Settings settings) { Sdk::instance().Configure(std::move(settings)); }
AdsSdk::Settings AdsSdk::settings() { return Sdk::instance().settings(); }
AdsSdk::Counts AdsSdk::counts() { return Sdk::instance().counts(); }
void AdsSdk::Flush() { Sdk::instance().Flush(); }
// Does nothing when the SDK has its own thread. Otherwise events are raised here, on the caller's
// thread, and unless this or Flush is called regularly none arrive.
void AdsSdk::Pump() {
  if constexpr (!kOwnThread) Sdk::instance().Flush();
}
std::thread::id AdsSdk::threadId() { return Sdk::instance().threadId(); }
void AdsSdk::Shutdown() { Sdk::instance().Shutdown(); }

// ---- ads -------------------------------------------------------------------

namespace {

// Starts a load; returns the generation its outcome must still match, or 0 when refused.
uint64_t BeginLoad(AdState& state) {
  std::lock_guard lock(state.mutex);
  // An ad on screen cannot be reloaded. A loaded one can, but IsLoaded is false again until the
  // new load ends.
  if (state.destroyed || state.phase == AdState::Phase::Showing) return 0;
  state.phase = AdState::Phase::Loading;
  // Incremented before it is returned, so the first load gets 1 and 0 is left to mean refused.
  return ++state.loadGeneration;
}

// True when the load is still the current one; moves the ad to its outcome.
bool FinishLoad(AdState& state, uint64_t generation, bool fails) {
  std::lock_guard lock(state.mutex);
  // After two quick LoadAd calls the generation is 2; the outcome of the first still carries 1 and
  // is dropped, so only one event is raised.
  if (state.destroyed || generation != state.loadGeneration || state.phase != AdState::Phase::Loading) return false;
  state.phase = fails ? AdState::Phase::None : AdState::Phase::Loaded;
  return true;
}

// Loaded -> showing; false when the ad is not ready.
bool BeginShow(AdState& state) {
  std::lock_guard lock(state.mutex);
  // Test and change happen under one lock, so of two simultaneous Show calls only one succeeds.
  if (state.destroyed || state.phase != AdState::Phase::Loaded) return false;
  state.phase = AdState::Phase::Showing;
  return true;
}

bool Close(AdState& state) {
  std::lock_guard lock(state.mutex);
  if (state.destroyed || state.phase != AdState::Phase::Showing) return false;
  state.phase = AdState::Phase::Closed;
  return true;
}

bool IsLoaded(const AdState& state) {
  std::lock_guard lock(state.mutex);
  return !state.destroyed && state.phase == AdState::Phase::Loaded;
}

void MarkDestroyed(AdState& state) {
  std::lock_guard lock(state.mutex);
  state.destroyed = true;
}

// Posts a task that runs only while the ad lives and has not been destroyed.
template <class Ad, class F>
void PostFor(const std::shared_ptr<Ad>& ad, std::chrono::milliseconds delay, F f) {
  // A weak pointer, so a pending event does not keep its ad alive; the lock in the task keeps it
  // alive only while f runs. Only the lifetime is tested here: f itself must check for Destroy,
  // through alive, FinishLoad or Close.
  std::weak_ptr<Ad> weak = ad;
  Sdk::instance().Post(delay, [weak, f = std::move(f)] {
    std::shared_ptr<Ad> self = weak.lock();
    if (self) f(*self);
  });
}

}  // namespace

InterstitialAd::InterstitialAd(std::string adUnitId) : state_(std::make_unique<AdState>()) {
  state_->kind = AdKind::Interstitial;
  state_->adUnitId = std::move(adUnitId);
}
InterstitialAd::~InterstitialAd() = default;

std::shared_ptr<InterstitialAd> InterstitialAd::Create(std::string adUnitId) {
  Sdk::instance().CountCreated(AdKind::Interstitial);
  // LoadAd and Show use shared_from_this, so an ad must be owned by a shared_ptr before either is
  // called.
  return std::shared_ptr<InterstitialAd>(new InterstitialAd(std::move(adUnitId)));
}

const std::string& InterstitialAd::adUnitId() const { return state_->adUnitId; }
bool InterstitialAd::IsLoaded() const { return platform::IsLoaded(*state_); }

void InterstitialAd::LoadAd(const AdRequest&) {
  const uint64_t generation = BeginLoad(*state_);
  // A refused load ends silently: it is not counted and raises no event.
  if (!generation) return;
  LoadOutcome outcome = Sdk::instance().DecideLoad(AdKind::Interstitial);
  PostFor(shared_from_this(), outcome.latency, [generation, outcome](InterstitialAd& ad) {
    // Moves the phase before the event is raised, so a handler of OnAdLoaded already sees IsLoaded
    // as true and may call Show directly.
    if (!FinishLoad(*ad.state_, generation, outcome.fails)) return;
    if (outcome.fails)
      ad.OnAdFailedToLoad.Raise(outcome.error);
    else
      ad.OnAdLoaded.Raise();
  });
}

void InterstitialAd::Show() {
  if (!BeginShow(*state_)) return;
  Sdk::instance().CountShow(AdKind::Interstitial);
  // Copied once, so a Configure during the show does not alter the events still to come.
  const AdBehaviour b = Sdk::instance().behaviour(AdKind::Interstitial);
  auto self = shared_from_this();
  PostFor(self, std::chrono::milliseconds(0), [](InterstitialAd& ad) {
    if (ad.state_->alive()) ad.OnAdOpening.Raise();
  });
  if (b.leaveApplication)
    PostFor(self, std::chrono::milliseconds(0), [](InterstitialAd& ad) {
      if (ad.state_->alive()) ad.OnAdLeavingApplication.Raise();
    });
  // Even with a show duration of 0 the close comes last: its due time is no earlier than those
  // posted above and its sequence number is higher.
  PostFor(self, b.showDuration, [](InterstitialAd& ad) {
    if (Close(*ad.state_)) ad.OnAdClosed.Raise();
  });
}

void InterstitialAd::Destroy() {
  // Marked before the handlers are cleared, so tasks still in the queue find the ad destroyed and
  // raise nothing. The mark is never taken back.
  MarkDestroyed(*state_);
  for (auto* e : {&OnAdLoaded, &OnAdOpening, &OnAdClosed, &OnAdLeavingApplication}) e->Clear();
  OnAdFailedToLoad.Clear();
}

RewardedAd::RewardedAd(std::string adUnitId) : state_(std::make_unique<AdState>()) {
  state_->kind = AdKind::Rewarded;
  state_->adUnitId = std::move(adUnitId);
}
RewardedAd::~RewardedAd() = default;

std::shared_ptr<RewardedAd> RewardedAd::Create(std::string adUnitId) {
  Sdk::instance().CountCreated(AdKind::Rewarded);
  return std::shared_ptr<RewardedAd>(new RewardedAd(std::move(adUnitId)));
}

const std::string& RewardedAd::adUnitId() const { return state_->adUnitId; }
bool RewardedAd::IsLoaded() const { return platform::IsLoaded(*state_); }

void RewardedAd::LoadAd(const AdRequest&) {
  const uint64_t generation = BeginLoad(*state_);
  if (!generation) return;
  LoadOutcome outcome = Sdk::instance().DecideLoad(AdKind::Rewarded);
  PostFor(shared_from_this(), outcome.latency, [generation, outcome](RewardedAd& ad) {
    if (!FinishLoad(*ad.state_, generation, outcome.fails)) return;
    if (outcome.fails)
      ad.OnAdFailedToLoad.Raise(outcome.error);
    else
      ad.OnAdLoaded.Raise();
  });
}

void RewardedAd::Show() {
  auto self = shared_from_this();
  if (!BeginShow(*state_)) {
    // A destroyed ad stays silent, while a live one that is not loaded reports the failure through
    // an event. InterstitialAd::Show returns without any event in both cases.
    if (!state_->alive()) return;
    PostFor(self, std::chrono::milliseconds(0), [](RewardedAd& ad) {
      if (ad.state_->alive()) ad.OnAdFailedToShow.Raise(AdError{kInvalidRequest, "The ad is not ready to be shown"});
    });
    return;
  }
  // Counted before failToShow is looked at, so a show that is set to fail counts as well.
  Sdk::instance().CountShow(AdKind::Rewarded);
  const AdBehaviour b = Sdk::instance().behaviour(AdKind::Rewarded);
  if (b.failToShow) {
    // A failed show uses the ad up, as on the phone: it must be loaded anew.
    {
      std::lock_guard lock(state_->mutex);
      state_->phase = AdState::Phase::None;
    }
    PostFor(self, std::chrono::milliseconds(0), [](RewardedAd& ad) {
      if (ad.state_->alive()) ad.OnAdFailedToShow.Raise(AdError{kInternalError, "The ad failed to show"});
    });
    return;
  }
  // For a show of 2 s the events are opening at once, then reward and close after 2 s. The ad
  // stays in Showing until the close, and LoadAd is refused until then.
  PostFor(self, std::chrono::milliseconds(0), [](RewardedAd& ad) {
    if (ad.state_->alive()) ad.OnAdOpening.Raise();
  });
  // Posted before the close at the same time, so the reward always comes first.
  if (b.reward)
    PostFor(self, b.showDuration, [reward = b.rewardValue](RewardedAd& ad) {
      if (ad.state_->alive()) ad.OnUserEarnedReward.Raise(reward);
    });
  PostFor(self, b.showDuration, [](RewardedAd& ad) {
    if (Close(*ad.state_)) ad.OnAdClosed.Raise();
  });
}

void RewardedAd::Destroy() {
  // The same order as for interstitial ads: the mark first, then every handler, including those
  // for a failed show and the reward.
  MarkDestroyed(*state_);
  for (auto* e : {&OnAdLoaded, &OnAdOpening, &OnAdClosed}) e->Clear();
  OnAdFailedToLoad.Clear();
  OnAdFailedToShow.Clear();
  OnUserEarnedReward.Clear();
}

}  // namespace engine::platform

using namespace engine::reflect;
using engine::platform::InterstitialAd;
using engine::platform::RewardedAd;

// Creating and loading ads are not exposed here. The null in the setter's place leaves adUnitId
// without a way to change it.
REELWICK_REFLECT(AdsSdk) {
  Class<InterstitialAd>("Engine.InterstitialAd", "An interstitial ad of the ads SDK")
      .property(
          "adUnitId", [](InterstitialAd& ad) { return ad.adUnitId(); }, nullptr, "The ad unit it shows")
      .method("IsLoaded", &InterstitialAd::IsLoaded, "True when the ad is loaded and not yet shown")
      .method("Show", &InterstitialAd::Show, "Shows the ad when it is loaded")
      .method("Destroy", &InterstitialAd::Destroy, "Stops the ad; it raises no more events");
  Class<RewardedAd>("Engine.RewardedAd", "A rewarded video ad of the ads SDK")
      .property(
          "adUnitId", [](RewardedAd& ad) { return ad.adUnitId(); }, nullptr, "The ad unit it shows")
      .method("IsLoaded", &RewardedAd::IsLoaded, "True when the ad is loaded and not yet shown")
      .method("Show", &RewardedAd::Show, "Shows the ad when it is loaded")
      .method("Destroy", &RewardedAd::Destroy, "Stops the ad; it raises no more events");
}
