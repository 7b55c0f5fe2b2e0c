// The ads SDK stand-in: its settings text, and the events it raises on its own
// thread. Latencies are 0 ms or far in the future, and Flush waits only for
// events already due, so nothing here waits on the wall clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/AdsSdk.h"

namespace {
using namespace engine;
using namespace engine::platform;
using namespace std::chrono_literals;

TEST(AdsSdkSettingsTest, ParsesEveryOption) {
  struct Case {
    const char* text;
    AdBehaviour interstitial;
    AdBehaviour rewarded;
  };
  AdBehaviour defaults;
  // Builds an expected value by changing a few fields of a default one. The comparison then also
  // covers the fields a row does not mention, which must keep their defaults.
  auto with = [](auto change) {
    AdBehaviour b;
    change(b);
    return b;
  };
  // A duration without a unit is in milliseconds, so show:150 means 150 ms, and 2s becomes 2000
  // ms. Spaces around the separators and a trailing semicolon are accepted. A kind that is not
  // named keeps its defaults.
  const Case cases[] = {
      {"", defaults, defaults},
      {"interstitial=fail", with([](AdBehaviour& b) { b.fill = false; }), defaults},
      {"rewarded=load:200ms,reward", defaults, with([](AdBehaviour& b) {
         b.loadLatency = 200ms;
         b.reward = true;
       })},
      {" interstitial = fail:2s , show:150 ; rewarded=fail-first=3,load ;", with([](AdBehaviour& b) {
         b.fill = false;
         b.loadLatency = 2000ms;
         b.showDuration = 150ms;
       }),
       with([](AdBehaviour& b) { b.failFirst = 3; })},
      {"rewarded=reward=25:gems,show-fail", defaults, with([](AdBehaviour& b) {
         b.reward = true;
         // The text gives the amount first and the type after the colon, while the value holds the
         // type first.
         b.rewardValue = {"gems", 25};
         b.failToShow = true;
       })},
      {"rewarded=reward=2.5", defaults, with([](AdBehaviour& b) {
         b.reward = true;
         // An amount without a type is given the type "coins".
         b.rewardValue = {"coins", 2.5};
       })},
      {"interstitial=leave", with([](AdBehaviour& b) { b.leaveApplication = true; }), defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AdsSdk::Settings s = AdsSdk::Settings::Parse(c.text);
    EXPECT_EQ(s.interstitial, c.interstitial);
    EXPECT_EQ(s.rewarded, c.rewarded);
  }
}

TEST(AdsSdkSettingsTest, RefusesWhatItCannotRead) {
  // Each text is paired with a fragment of its error message. Some options belong to one kind
  // only: reward is refused for interstitials and leave for rewarded ads. A colon introduces a
  // duration and an equals sign a value, so load=5 is refused. Durations have an upper bound,
  // which 90000s exceeds, and the message quotes the number without its unit.
  const std::pair<const char*, const char*> cases[] = {
      {"banner=load", "unknown ad kind 'banner'"},
      {"rewarded", "expected kind=options"},
      {"rewarded=load,,reward", "empty option"},
      {"rewarded=teleport", "unknown option for rewarded: 'teleport'"},
      {"interstitial=reward", "unknown option for interstitial: 'reward'"},
      {"rewarded=leave", "unknown option for rewarded: 'leave'"},
      {"rewarded=load:soon", "bad duration 'soon'"},
      {"rewarded=load:-5ms", "bad duration '-5'"},
      {"rewarded=load:90000s", "bad duration '90000'"},
      {"rewarded=load=5", "after ':'"},
      {"rewarded=fail-first=x", "bad count 'x'"},
      {"rewarded=fail-first", "after '='"},
      {"rewarded=reward=lots", "bad reward amount 'lots'"},
      {"rewarded=reward=5:", "empty reward type"},
  };
  for (auto [text, fragment] : cases) {
    SCOPED_TRACE(text);
    try {
      AdsSdk::Settings::Parse(text);
      // ADD_FAILURE records the failure without throwing or returning, so the remaining rows still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
      // The message must also repeat the whole settings text, so that whoever reads the log can
      // find the setting at fault.
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << "names the text: " << e.what();
    }
  }
}

TEST(AdsSdkSettingsTest, AMalformedVariableIsLoggedAndTheDefaultsApply) {
  ScopedLogCapture log;
  setenv("REELWICK_ADS", "rewarded=fail", 1);
  // Shows first that the variable is read at all; otherwise the defaults expected below would
  // prove nothing.
  EXPECT_FALSE(AdsSdk::Settings::FromEnvironment().rewarded.fill);
  setenv("REELWICK_ADS", "rewarded=fial", 1);
  // A mistake in one option drops the whole text, and no part of it is applied.
  EXPECT_EQ(AdsSdk::Settings::FromEnvironment(), AdsSdk::Settings{});
  EXPECT_TRUE(log->contains("unknown option for rewarded: 'fial'", LogLevel::Error));
  // The environment belongs to the whole process, so the variable must not stay set for later
  // tests.
  unsetenv("REELWICK_ADS");
  EXPECT_EQ(AdsSdk::Settings::FromEnvironment(), AdsSdk::Settings{});
}

// Records events with the thread they came on.
class Recorder {
 public:
  // Both vectors grow under one lock, so entry i of each describes the same event.
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    threads_.push_back(std::this_thread::get_id());
  }
  // Returns a copy made under the lock, so a test can look through it while the SDK thread goes on
  // adding events.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

// The handlers keep a reference to the recorder, so it must outlive the ad's events. The tests
// declare the recorder before the ad, which means it is destroyed after it.
void Watch(InterstitialAd& ad, Recorder& r) {
  ad.OnAdLoaded.Add([&r] { r.Add("loaded"); });
  ad.OnAdFailedToLoad.Add([&r](const AdError& e) { r.Add("failed to load: " + e.message); });
  ad.OnAdOpening.Add([&r] { r.Add("opening"); });
  ad.OnAdClosed.Add([&r] { r.Add("closed"); });
  ad.OnAdLeavingApplication.Add([&r] { r.Add("leaving"); });
}

void Watch(RewardedAd& ad, Recorder& r) {
  ad.OnAdLoaded.Add([&r] { r.Add("loaded"); });
  ad.OnAdFailedToLoad.Add([&r](const AdError& e) { r.Add("failed to load: " + e.message); });
  ad.OnAdOpening.Add([&r] { r.Add("opening"); });
  ad.OnAdFailedToShow.Add([&r](const AdError& e) { r.Add("failed to show: " + e.message); });
  // The amount is cut to a whole number for the text: 10 gives "reward 10 gems", and a fraction
  // would be lost.
  ad.OnUserEarnedReward.Add([&r](const Reward& w) { r.Add("reward " + std::to_string(int(w.amount)) + " " + w.type); });
  ad.OnAdClosed.Add([&r] { r.Add("closed"); });
}

class AdsSdkTest : public ::testing::Test {
 protected:
  // The SDK's state is static and shared by all tests, so it is shut down before each one as well
  // as after.
  void SetUp() override { AdsSdk::Shutdown(); }
  void TearDown() override { AdsSdk::Shutdown(); }
  // The settings go in before the SDK is initialised, so they already hold for the first load a
  // test makes.
  void Start(const char* settings) {
    AdsSdk::Configure(AdsSdk::Settings::Parse(settings));
    AdsSdk::Initialize("app-id");
  }
  using Events = std::vector<std::string>;
};

TEST_F(AdsSdkTest, ARewardedAdLoadsShowsRewardsAndClosesOnTheSdkThread) {
  Start("rewarded=reward=10:gems");
  EXPECT_EQ(AdsSdk::appId(), "app-id");
  Recorder r;
  auto ad = RewardedAd::Create("unit");
  Watch(*ad, r);
  EXPECT_FALSE(ad->IsLoaded());
  ad->LoadAd(AdRequest::Builder().Build());
  // Events arrive on another thread, so a test has to flush before it looks at their results.
  AdsSdk::Flush();
  EXPECT_TRUE(ad->IsLoaded());
  ad->Show();
  // Show uses the ad up at once, before any of its events has been flushed.
  EXPECT_FALSE(ad->IsLoaded()) << "an ad shows once";
  AdsSdk::Flush();
  EXPECT_EQ(r.events(), (Events{"loaded", "opening", "reward 10 gems", "closed"}));
  for (std::thread::id id : r.threads()) {
    EXPECT_EQ(id, AdsSdk::threadId());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  ad->Show();
  AdsSdk::Flush();
  EXPECT_EQ(r.events().back(), "failed to show: The ad is not ready to be shown");
  const AdsSdk::Counts counts = AdsSdk::counts();
  EXPECT_EQ(counts.rewardedCreated, 1);
  EXPECT_EQ(counts.rewardedLoads, 1);
  // The second Show raised only a failure event and is not counted, so the number stays 1.
  EXPECT_EQ(counts.rewardedShows, 1);
}

TEST_F(AdsSdkTest, FailuresFollowTheSettings) {
  // The interstitial's first load gets no fill and its second succeeds. The rewarded ad loads
  // normally and fails only when shown, so it raises neither opening nor closed.
  Start("interstitial=fail-first=1,leave;rewarded=show-fail");
  Recorder ri, rr;
  auto interstitial = InterstitialAd::Create("i");
  auto rewarded = RewardedAd::Create("r");
  Watch(*interstitial, ri);
  Watch(*rewarded, rr);
  interstitial->LoadAd({});
  AdsSdk::Flush();
  interstitial->Show();  // not loaded: nothing happens
  interstitial->LoadAd({});
  rewarded->LoadAd({});
  AdsSdk::Flush();
  interstitial->Show();
  rewarded->Show();
  AdsSdk::Flush();
  EXPECT_EQ(ri.events(), (Events{"failed to load: No fill", "loaded", "opening", "leaving", "closed"}));
  EXPECT_EQ(rr.events(), (Events{"loaded", "failed to show: The ad failed to show"}));
  EXPECT_FALSE(rewarded->IsLoaded()) << "a failed show uses the ad up";
}

TEST_F(AdsSdkTest, LoadsBeforeInitialisationFail) {
  ScopedLogCapture log;
  // An empty ID is logged and leaves the SDK uninitialised. This relies on the Shutdown in SetUp,
  // since an earlier test may have initialised it.
  AdsSdk::Initialize("");
  EXPECT_TRUE(log->contains("needs an application ID", LogLevel::Error));
  EXPECT_FALSE(AdsSdk::initialized());
  Recorder r;
  auto ad = InterstitialAd::Create("i");
  Watch(*ad, r);
  ad->LoadAd({});
  // The load does not throw; its failure arrives as an event, and Flush delivers it even without
  // initialisation.
  AdsSdk::Flush();
  EXPECT_EQ(r.events(), (Events{"failed to load: the ads SDK is not initialised"}));
}

TEST_F(AdsSdkTest, DestroyedOrDroppedAdsRaiseNothingMore) {
  // The one-second delays keep the interstitial's close and the rewarded load pending while the
  // test destroys the ads.
  Start("interstitial=show:1s;rewarded=load:1s");
  Recorder ri, rr;
  auto interstitial = InterstitialAd::Create("i");
  Watch(*interstitial, ri);
  interstitial->LoadAd({});
  AdsSdk::Flush();
  interstitial->Show();
  AdsSdk::Flush();
  interstitial->Destroy();  // before its close falls due
  EXPECT_FALSE(interstitial->IsLoaded());

  auto rewarded = RewardedAd::Create("r");
  Watch(*rewarded, rr);
  rewarded->LoadAd({});
  rewarded.reset();  // its load is still a second away

  // Shutdown joins at once, dropping what is not yet due.
  const auto before = std::chrono::steady_clock::now();
  AdsSdk::Shutdown();
  // The bound lies below the one-second delays, so a Shutdown that waited out a full delay would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);
  EXPECT_EQ(ri.events(), (Events{"loaded", "opening"}));
  EXPECT_TRUE(rr.events().empty());
}

TEST_F(AdsSdkTest, ANewerLoadSupersedesAPendingOne) {
  Start("");
  Recorder r;
  auto ad = RewardedAd::Create("r");
  Watch(*ad, r);
  // Configuring between the two loads gives each its own outcome: the first is due to fail in a
  // second, the second loads at once with the defaults.
  AdsSdk::Configure(AdsSdk::Settings::Parse("rewarded=fail:1s"));
  ad->LoadAd({});
  AdsSdk::Configure({});
  ad->LoadAd({});
  AdsSdk::Flush();
  EXPECT_TRUE(ad->IsLoaded());
  EXPECT_EQ(r.events(), (Events{"loaded"}));
}

TEST_F(AdsSdkTest, ManyThreadsLoadingAtOnceEachGetTheirEvent) {
  Start("");
  constexpr int kThreads = 4, kAds = 50;
  std::atomic<int> loaded{0};
  std::vector<std::shared_ptr<RewardedAd>> ads;
  // All ads are created before any thread starts, so the vector no longer grows while the threads
  // index into it.
  for (int i = 0; i < kThreads * kAds; ++i) {
    ads.push_back(RewardedAd::Create("r"));
    ads.back()->OnAdLoaded.Add([&loaded] { ++loaded; });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread works on its own slice of the ads: thread 2, for example, loads numbers 100 to
      // 149.
      for (int i = 0; i < kAds; ++i) ads[t * kAds + i]->LoadAd({});
    });
  // Joining first makes sure that every load has been requested before Flush waits for the events.
  for (auto& t : threads) t.join();
  AdsSdk::Flush();
  EXPECT_EQ(loaded.load(), kThreads * kAds);
  EXPECT_EQ(AdsSdk::counts().rewardedLoads, kThreads * kAds);
}

}  // namespace
