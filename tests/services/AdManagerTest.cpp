// The ads bridge with the SDK stand-in, a World on a virtual clock and a real
// Lua ADHandler table. SDK latencies are 0 ms; each frame first flushes the
// SDK's due events, so every event has reached the dispatcher's queue before
// the frame drains it and no test waits on the wall clock.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "host/BootBehaviour.h"
#include "services/AdManager.h"
#include "services/MainThreadDispatcher.h"

namespace {
using namespace engine;
using engine::platform::AdsSdk;

constexpr double kDt = 0.25;

// Every function records "name time" into ADHandler.trace.
const char* kHandler = R"(
  ADHandler = { enabled = true, enabledCalls = 0, trace = {} }
  local function record(name)
    table.insert(ADHandler.trace, string.format("%s %.2f", name, Engine.Time.time))
  end
  function ADHandler:isADEnabled()
    assert(self == ADHandler)
    self.enabledCalls = self.enabledCalls + 1
    record("enabled")
    return self.enabled
  end
  for _, name in ipairs({"onInterstitialFailedToLoad", "onInterstitialOpening", "onInterstitialClosed",
                         "onRewardVideoFailedToLoad", "onRewardVideoLoaded", "onRewardVideoOpening",
                         "onRewardVideoClosed", "onRewardVideoRewarded"}) do
    ADHandler[name] = function(self)
      assert(self == ADHandler)
      record(name)
    end
  end
)";

struct TraceEntry {
  std::string name;
  double time;
};

class AdManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AdsSdk::Shutdown();
    world_ = std::make_unique<World>();
    BootBehaviour::scriptEnv = std::make_shared<script::Environment>();
  }
  void TearDown() override {
    AdsSdk::Shutdown();
    world_->Step(kDt);  // the dispatcher's queue lives for the process: leave it empty
    EXPECT_EQ(MainThreadDispatcher::queuedCount(), 0u);
    world_.reset();
    BootBehaviour::scriptEnv.reset();
  }

  void Configure(const char* settings) { AdsSdk::Configure(AdsSdk::Settings::Parse(settings)); }
  void Lua(const std::string& code) { BootBehaviour::scriptEnv->DoString(code); }
  template <class T>
  T Global(const char* path) {
    std::optional<T> value = BootBehaviour::scriptEnv->Get<T>(path);
    EXPECT_TRUE(value) << path;
    return value.value_or(T{});
  }
  // As the boot object gets them: AdManager first, the dispatcher right after.
  AdManager* Boot() {
    SceneObject* boot = SceneObject::Create("Boot");
    auto* ads = boot->AddComponent<AdManager>();
    boot->AddComponent<MainThreadDispatcher>();
    return ads;
  }
  void Frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      AdsSdk::Flush();
      world_->Step(kDt);
    }
  }
  std::vector<TraceEntry> Trace() {
    Lua("traceText = table.concat(ADHandler.trace, ';')");
    std::vector<TraceEntry> out;
    std::stringstream text(Global<std::string>("traceText"));
    std::string entry;
    while (std::getline(text, entry, ';')) {
      size_t space = entry.find(' ');
      out.push_back({entry.substr(0, space), std::stod(entry.substr(space + 1))});
    }
    return out;
  }
  std::vector<std::string> TraceNames() {
    std::vector<std::string> names;
    for (auto& e : Trace()) names.push_back(e.name);
    return names;
  }
  void ClearTrace() { Lua("ADHandler.trace = {}"); }

  std::unique_ptr<World> world_;
  ScopedLogCapture log_;
};

using Names = std::vector<std::string>;

TEST_F(AdManagerTest, NothingIsLoadedBeforeTheFirstRequestThenBothKindsLoad) {
  Lua(kHandler);
  AdManager* ads = Boot();
  EXPECT_EQ(AdManager::instance.get(), ads);
  EXPECT_TRUE(AdsSdk::initialized());
  EXPECT_EQ(AdsSdk::appId(), ads->appId);
  // Created, but its first frame (which makes the requests) has not run.
  EXPECT_FALSE(ads->IsRewardAdLoaded());
  EXPECT_FALSE(ads->IsInterstitialLoaded());
  EXPECT_EQ(ads->rewardedAd, nullptr);
  EXPECT_EQ(ads->interstitial, nullptr);
  Lua("loadedBefore = AdManager.instance:IsRewardAdLoaded()");
  EXPECT_FALSE(Global<bool>("loadedBefore"));

  Frame(2);
  EXPECT_TRUE(ads->IsRewardAdLoaded());
  EXPECT_TRUE(ads->IsInterstitialLoaded());
  EXPECT_EQ(ads->interstitial->adUnitId(), ads->interstitialAdUnitId);
  EXPECT_EQ(ads->rewardedAd->adUnitId(), ads->rewardedAdUnitId);
  EXPECT_EQ(TraceNames(), (Names{"enabled", "enabled", "onRewardVideoLoaded"}));
  EXPECT_TRUE(log_->contains("HandleInterstitialLoaded event received", LogLevel::Info));
  EXPECT_TRUE(log_->contains("OnRewardedAdLoadedEvent", LogLevel::Info));
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

TEST_F(AdManagerTest, ARewardedShowReportsOpeningRewardAndCloseThenLoadsANewAd) {
  Configure("rewarded=reward=5:gems");
  Lua(kHandler);
  AdManager* ads = Boot();
  Frame(2);
  ASSERT_TRUE(ads->IsRewardAdLoaded());
  ClearTrace();

  Lua("AdManager.instance:ShowRewardVideo()");
  EXPECT_FALSE(ads->IsRewardAdLoaded());
  Frame();
  // The close asks isADEnabled for the new ad before the script hears of it.
  EXPECT_EQ(TraceNames(), (Names{"onRewardVideoOpening", "onRewardVideoRewarded", "enabled", "onRewardVideoClosed"}));
  EXPECT_EQ(AdsSdk::counts().rewardedCreated, 2);
  Frame();
  EXPECT_TRUE(ads->IsRewardAdLoaded());
  EXPECT_EQ(TraceNames().back(), "onRewardVideoLoaded");

  // A failed show loads a new ad and tells the scripts nothing.
  Configure("rewarded=show-fail");
  ClearTrace();
  ads->ShowRewardVideo();
  Frame(2);
  EXPECT_EQ(TraceNames(), (Names{"enabled", "onRewardVideoLoaded"}));
  EXPECT_EQ(AdsSdk::counts().rewardedCreated, 3);
  EXPECT_TRUE(ads->IsRewardAdLoaded());
}

TEST_F(AdManagerTest, AFailingRewardedAdIsRequestedAgainEveryThreeSeconds) {
  Configure("rewarded=fail");
  Lua(kHandler);
  Boot();
  const double end = 11;
  while (Time::time < end) Frame();

  // The trace holds the interstitial's request, then rewarded requests and failures.
  std::vector<TraceEntry> trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[0].name, "enabled");
  trace.erase(trace.begin());
  std::vector<double> requests, failures;
  for (size_t i = 0; i < trace.size(); ++i) {
    const bool request = i % 2 == 0;
    ASSERT_EQ(trace[i].name, request ? "enabled" : "onRewardVideoFailedToLoad") << "entry " << i;
    (request ? requests : failures).push_back(trace[i].time);
  }
  ASSERT_GE(failures.size(), 3u);
  EXPECT_EQ(static_cast<size_t>(AdsSdk::counts().rewardedLoads), requests.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    // Each failure reaches the script once, in the frame after its request at the latest ...
    EXPECT_GE(failures[i], requests[i]);
    EXPECT_LE(failures[i], requests[i] + kDt);
    // ... and the next request comes 3 seconds after it, on the engine clock.
    if (i + 1 < requests.size()) {
      EXPECT_DOUBLE_EQ(requests[i + 1] - failures[i], 3.0);
    }
  }
  // The retries go on to the end of the run.
  EXPECT_GT(requests.back() + 3.0 + kDt, end - kDt);
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
  EXPECT_TRUE(log_->contains("OnRewardedAdFailedEvent", LogLevel::Info));
}

TEST_F(AdManagerTest, ClosingAnInterstitialRequestsANewOneBeforeTheScriptHearsOfIt) {
  Lua(kHandler);
  Lua(R"(
    function ADHandler:onInterstitialOpening()
      self.adAtOpening = AdManager.instance.interstitial
      self.sameWhenReadTwice = AdManager.instance.interstitial == AdManager.instance.interstitial
      self.enabledAtOpening = self.enabledCalls
    end
    function ADHandler:onInterstitialClosed()
      table.insert(self.trace, "onInterstitialClosed 0")
      self.newAdAtClose = AdManager.instance.interstitial ~= self.adAtOpening
      self.loadedAtClose = AdManager.instance:IsInterstitialLoaded()
      self.enabledAtClose = self.enabledCalls
    end
  )");
  AdManager* ads = Boot();
  Frame(2);
  ASSERT_TRUE(ads->IsInterstitialLoaded());
  // The next interstitial will not fill, and a failed one stays failed.
  Configure("interstitial=fail");
  ClearTrace();

  Lua("AdManager.instance:ShowInterstitial()");
  Frame();
  EXPECT_TRUE(Global<bool>("ADHandler.sameWhenReadTwice"));
  EXPECT_TRUE(Global<bool>("ADHandler.newAdAtClose"));
  EXPECT_FALSE(Global<bool>("ADHandler.loadedAtClose"));
  EXPECT_EQ(Global<int>("ADHandler.enabledAtClose"), Global<int>("ADHandler.enabledAtOpening") + 1);
  EXPECT_EQ(TraceNames(), (Names{"enabled", "onInterstitialClosed"}));
  EXPECT_TRUE(log_->contains("Interstitial ad closed", LogLevel::Info));

  Frame(int(6 / kDt));
  EXPECT_EQ(TraceNames(), (Names{"enabled", "onInterstitialClosed", "onInterstitialFailedToLoad"}));
  EXPECT_TRUE(log_->contains("OnInterstitialFailedEvent", LogLevel::Info));
  EXPECT_EQ(AdsSdk::counts().interstitialLoads, 2) << "no new request after a failed interstitial";
  EXPECT_FALSE(ads->IsInterstitialLoaded());
}

TEST_F(AdManagerTest, WithAdsDisabledNothingIsCreatedAndShowsOnlyLog) {
  Lua(kHandler);
  Lua("ADHandler.enabled = false");
  AdManager* ads = Boot();
  Frame(3);
  EXPECT_EQ(Global<int>("ADHandler.enabledCalls"), 2);
  const AdsSdk::Counts counts = AdsSdk::counts();
  EXPECT_EQ(counts.interstitialsCreated, 0);
  EXPECT_EQ(counts.rewardedCreated, 0);
  EXPECT_EQ(counts.interstitialLoads + counts.rewardedLoads, 0);
  EXPECT_EQ(ads->interstitial, nullptr);
  EXPECT_EQ(ads->rewardedAd, nullptr);
  EXPECT_FALSE(ads->IsInterstitialLoaded());
  EXPECT_FALSE(ads->IsRewardAdLoaded());

  Lua("AdManager.instance:ShowInterstitial() AdManager.instance:ShowRewardVideo()");
  EXPECT_TRUE(log_->contains("Interstitial is not ready yet", LogLevel::Info));
  EXPECT_TRUE(log_->contains("Rewarded ad is not ready yet", LogLevel::Info));
  // Nothing is queued for later either.
  Lua("ADHandler.enabled = true");
  Frame(2);
  EXPECT_EQ(AdsSdk::counts().interstitialsCreated + AdsSdk::counts().rewardedCreated, 0);
  EXPECT_EQ(AdsSdk::counts().interstitialShows + AdsSdk::counts().rewardedShows, 0);
}

TEST_F(AdManagerTest, ASecondAdManagerIsInert) {
  Lua(kHandler);
  AdManager* first = Boot();
  Frame(2);
  const AdsSdk::Counts before = AdsSdk::counts();
  // A different table under the name: the second manager must not read it.
  Lua("firstHandler = ADHandler; ADHandler = { isADEnabled = function() secondAsked = true; return true end }");

  auto* second = SceneObject::Create("Other")->AddComponent<AdManager>();
  Frame(3);
  EXPECT_EQ(AdManager::instance.get(), first);
  EXPECT_FALSE(second->mLuaTable.valid());
  EXPECT_FALSE(second->mLuaFuctionIsADEnabled);
  EXPECT_EQ(second->interstitial, nullptr);
  EXPECT_EQ(second->rewardedAd, nullptr);
  EXPECT_FALSE(BootBehaviour::scriptEnv->Get<bool>("secondAsked").has_value());
  const AdsSdk::Counts after = AdsSdk::counts();
  EXPECT_EQ(after.interstitialsCreated, before.interstitialsCreated);
  EXPECT_EQ(after.rewardedCreated, before.rewardedCreated);
  EXPECT_EQ(after.interstitialLoads + after.rewardedLoads, before.interstitialLoads + before.rewardedLoads);

  // The first goes on as before, with its own table.
  Lua("ADHandler = firstHandler");
  first->ShowRewardVideo();
  Frame();
  EXPECT_EQ(TraceNames().back(), "onRewardVideoClosed");
}

TEST_F(AdManagerTest, AbsentEventFunctionsAreSkippedButIsADEnabledIsRequired) {
  Configure("interstitial=fail;rewarded=reward");
  Lua("ADHandler = { isADEnabled = function(self) return true end }");
  AdManager* ads = Boot();
  Frame(2);
  ads->ShowRewardVideo();
  Frame(2);
  EXPECT_EQ(AdsSdk::counts().rewardedCreated, 2);
  EXPECT_TRUE(log_->contains("OnInterstitialFailedEvent", LogLevel::Info));
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

TEST_F(AdManagerTest, WithoutIsADEnabledTheRequestIsAnErrorAndNothingLoads) {
  Lua("ADHandler = {}");
  Boot();
  Frame(2);
  EXPECT_TRUE(log_->contains("ADHandler.isADEnabled", LogLevel::Error));
  EXPECT_EQ(AdsSdk::counts().interstitialsCreated + AdsSdk::counts().rewardedCreated, 0);
}

TEST_F(AdManagerTest, EventsOfADestroyedManagerAreDropped) {
  Lua(kHandler);
  AdManager* ads = Boot();
  Frame(2);
  ClearTrace();
  ads->ShowRewardVideo();
  AdsSdk::Flush();  // its events are queued on the dispatcher now
  Object::DestroyImmediate(ads);
  Frame(2);
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(AdsSdk::counts().rewardedCreated, 1);
  EXPECT_EQ(log_->count(LogLevel::Error), 0u);
}

}  // namespace
