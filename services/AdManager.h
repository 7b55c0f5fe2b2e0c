#pragma once
// Connects the ads SDK with the scripts' ADHandler table: the scripts decide
// whether ads are wanted (ADHandler.isADEnabled) and hear of ad events through
// its functions; they show ads and ask whether one is ready through instance.
//
// The SDK raises its events on its own thread. The two that only log do so
// there; every other one becomes one action on MainThreadDispatcher, so script
// calls, reload requests and the delayed retry all run on the main thread, in
// the order the events arrived.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/platform/AdsSdk.h"
#include "script/Environment.h"
#include "services/MainThreadDispatcher.h"

class AdManager : public engine::Behaviour {
 public:
  // ADHandler.isADEnabled, called with ADHandler first.
  using LuaFuctionIsADEnabled = engine::script::Delegate<bool()>;
  // An ADHandler event function, called with ADHandler as its only argument.
  using LuaAdEvent = engine::script::Delegate<void()>;

  // The first AdManager created; a later one stays inert.
  static inline engine::Ref<AdManager> instance;

  // Deployment settings: the ad network's IDs (these are the network's public test IDs).
  std::string appId = "ca-app-pub-3940256099942544~3347511713";
  std::string interstitialAdUnitId = "ca-app-pub-3940256099942544/1033173712";
  std::string rewardedAdUnitId = "ca-app-pub-3940256099942544/5224354917";

  std::shared_ptr<engine::platform::InterstitialAd> interstitial;  // null before the first request
  std::shared_ptr<engine::platform::RewardedAd> rewardedAd;        // null before the first request

  engine::script::LuaTable mLuaTable;  // the global table ADHandler
  LuaFuctionIsADEnabled mLuaFuctionIsADEnabled;
  LuaAdEvent mLuaOnInterstitialFailedToLoad;
  LuaAdEvent mLuaOnInterstitialOpening;
  LuaAdEvent mLuaOnInterstitialClosed;
  LuaAdEvent mLuaOnRewardVideoFailedToLoad;
  LuaAdEvent mLuaOnRewardVideoLoaded;
  LuaAdEvent mLuaOnRewardVideoOpening;
  LuaAdEvent mLuaOnRewardVideoClosed;
  LuaAdEvent mLuaOnRewardVideoRewarded;

  AdManager();
  ~AdManager() override;

  void ShowInterstitial();
  void ShowRewardVideo();
  bool IsInterstitialLoaded() const;
  bool IsRewardAdLoaded() const;
  void CreateAndLoadRewardedAd();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // The seconds after a failed rewarded load before the next request.
  static constexpr float kRewardedRetrySeconds = 3.0f;

 private:
  // What the SDK's callbacks hold instead of the component: they may outlive
  // it and run on the SDK thread.
  struct Relay {
    AdManager* owner = nullptr;  // main thread only; null once the component goes
    // From any thread: queues the handler to run on the main thread, on the
    // component while it lives.
    static void Post(const std::shared_ptr<Relay>& relay, std::function<void(AdManager&)> handler);
  };

  void RequestInterstitial();
  engine::platform::AdRequest CreateAdRequest() const;
  bool AdsEnabled() const;

  void HandleInterstitialFailedToLoad(const engine::platform::AdError& error);
  void HandleInterstitialOpening();
  void HandleInterstitialClosed();
  void HandleRewardedAdLoaded();
  void HandleRewardedAdFailedToLoad(const engine::platform::AdError& error);
  void HandleRewardedAdOpening();
  void HandleRewardedAdFailedToShow(const engine::platform::AdError& error);
  void HandleRewardedAdClosed();
  void HandleUserEarnedReward(const engine::platform::Reward& reward);

  bool active_ = false;  // false for a second, inert AdManager
  std::shared_ptr<Relay> relay_;
};
