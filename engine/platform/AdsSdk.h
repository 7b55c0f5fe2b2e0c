#pragma once
// Stand-in for the mobile ads SDK: one process-wide SDK initialised with an
// application ID, interstitial and rewarded ads with load and show, and their
// events raised on the SDK's own thread, as a phone's SDK does. No network is
// involved: whether an ad fills, how long it takes, whether showing fails and
// whether the user earns the reward are settings (AdsSdk::Settings, or the
// REELWICK_ADS environment variable, see docs/ads.md).
//
// Every operation may be called from any thread. Event callbacks run on the
// SDK thread, one at a time, in the order the events fall due; an ad that is
// destroyed or dropped raises nothing more.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine::platform {

// A request for an ad; the stand-in has no targeting, so it carries nothing.
struct AdRequest {
  class Builder {
   public:
    AdRequest Build() const { return AdRequest{}; }
  };
};

struct AdError {
  int code = 0;
  std::string message;
};

struct Reward {
  std::string type;
  double amount = 0;
  bool operator==(const Reward&) const = default;
};

// A list of callbacks that any thread may add to and raise. A raise calls a
// copy of the list outside the lock, so a callback may add (from the next
// raise) or clear; after a Clear, from any thread, the raise running calls no
// further callback.
template <class... Args>
class AdEvent {
 public:
  using Callback = std::function<void(Args...)>;
  void Add(Callback callback) {
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(callback));
  }
  void Clear() {
    std::vector<Callback> dropped;  // destroyed outside the lock: captures may raise or post
    std::lock_guard lock(mutex_);
    dropped.swap(callbacks_);
    ++generation_;
  }
  void Raise(const Args&... args) const {
    std::vector<Callback> callbacks;
    uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      callbacks = callbacks_;
      generation = generation_;
    }
    for (auto& callback : callbacks) {
      {
        std::lock_guard lock(mutex_);
        if (generation_ != generation) return;
      }
      callback(args...);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Callback> callbacks_;
  uint64_t generation_ = 0;
};

enum class AdKind { Interstitial, Rewarded };

// How the ads of one kind behave.
struct AdBehaviour {
  bool fill = true;                           // false: every load fails
  int failFirst = 0;                          // the first N loads fail whatever `fill` says
  std::chrono::milliseconds loadLatency{0};   // from LoadAd to loaded or failed
  std::chrono::milliseconds showDuration{0};  // from opening to closed
  bool reward = false;                        // rewarded: the user earns the reward while shown
  Reward rewardValue{"coins", 1};
  bool failToShow = false;        // rewarded: Show raises failed to show
  bool leaveApplication = false;  // interstitial: the user follows the ad out of the app
  bool operator==(const AdBehaviour&) const = default;
};

class AdsSdk {
 public:
  struct Settings {
    AdBehaviour interstitial;
    AdBehaviour rewarded;
    bool operator==(const Settings&) const = default;

    // "interstitial=fail;rewarded=load:200ms,reward": see docs/ads.md.
    // Throws std::invalid_argument naming the part it could not read.
    static Settings Parse(std::string_view text);
    // REELWICK_ADS when set; the defaults when unset or malformed (logged as an error).
    static Settings FromEnvironment();
  };

  // What was asked of the SDK since it was last reset.
  struct Counts {
    int interstitialsCreated = 0;
    int rewardedCreated = 0;
    int interstitialLoads = 0;
    int rewardedLoads = 0;
    int interstitialShows = 0;
    int rewardedShows = 0;
  };

  // Starts the SDK thread. An empty ID is refused with an error log line and
  // leaves the SDK uninitialised: its loads then fail. Settings made with
  // Configure stay; otherwise they are read from the environment now.
  static void Initialize(const std::string& appId);
  static bool initialized();
  static std::string appId();

  // Applies to loads and shows from now on; restarts the "fail first" count.
  static void Configure(Settings settings);
  static Settings settings();
  static Counts counts();

  // Blocks until every event due by now has been raised; events due later
  // keep waiting. Not from the SDK thread.
  static void Flush();
  static std::thread::id threadId();
  // Where the SDK has no thread of its own (the browser build, which has no
  // threads), raises the events due by now on the calling thread: the frame
  // loop calls it once a frame. Elsewhere it does nothing.
  static void Pump();
  static constexpr bool kOwnThread =
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
      false;
#else
      true;
#endif

  // Stops and joins the SDK thread, dropping the events not yet raised, and
  // forgets the application ID, the settings and the counts.
  static void Shutdown();
};

struct AdState;

class InterstitialAd : public std::enable_shared_from_this<InterstitialAd> {
 public:
  static std::shared_ptr<InterstitialAd> Create(std::string adUnitId);
  ~InterstitialAd();
  InterstitialAd(const InterstitialAd&) = delete;
  InterstitialAd& operator=(const InterstitialAd&) = delete;

  const std::string& adUnitId() const;
  void LoadAd(const AdRequest& request);
  bool IsLoaded() const;
  // Shows a loaded ad; does nothing otherwise.
  void Show();
  // No event is raised after this, nor any further callback of the event
  // raising now (a callback may destroy its own ad).
  void Destroy();

  AdEvent<> OnAdLoaded;
  AdEvent<AdError> OnAdFailedToLoad;
  AdEvent<> OnAdOpening;
  AdEvent<> OnAdClosed;
  AdEvent<> OnAdLeavingApplication;

 private:
  explicit InterstitialAd(std::string adUnitId);
  std::unique_ptr<AdState> state_;
};

class RewardedAd : public std::enable_shared_from_this<RewardedAd> {
 public:
  static std::shared_ptr<RewardedAd> Create(std::string adUnitId);
  ~RewardedAd();
  RewardedAd(const RewardedAd&) = delete;
  RewardedAd& operator=(const RewardedAd&) = delete;

  const std::string& adUnitId() const;
  void LoadAd(const AdRequest& request);
  bool IsLoaded() const;
  // Shows a loaded ad; an ad that is not loaded raises failed to show.
  void Show();
  void Destroy();

  AdEvent<> OnAdLoaded;
  AdEvent<AdError> OnAdFailedToLoad;
  AdEvent<> OnAdOpening;
  AdEvent<AdError> OnAdFailedToShow;
  AdEvent<Reward> OnUserEarnedReward;
  AdEvent<> OnAdClosed;

 private:
  explicit RewardedAd(std::string adUnitId);
  std::unique_ptr<AdState> state_;
};

}  // namespace engine::platform
