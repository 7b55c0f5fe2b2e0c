/*
 * Loads and shows interstitial and rewarded video ads and passes their events on to the script
 * table ADHandler. Awake claims the instance, reads the script functions and creates the relay;
 * Start then makes the first requests. SDK callbacks hold the relay rather than the component, and
 * Relay::Post carries them to the main thread, where a handler reloads an ad, calls the script, or
 * both. Script calls can destroy the manager, so active_ and destroying() are tested again after
 * them.
 */
#include "services/AdManager.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "host/BootBehaviour.h"
#include "host/DelegateField.h"

using namespace engine;
using engine::platform::AdError;
using engine::platform::AdRequest;
using engine::platform::AdsSdk;
using engine::platform::InterstitialAd;
using engine::platform::Reward;
using engine::platform::RewardedAd;

namespace {

// Ends with its owner, so a destroyed AdManager retries nothing.
Routine RetryRewardedLoad(AdManager* owner, float seconds) {
  // The wait counts scaled seconds, so it follows the game's time scale: at half speed, a delay of
  // 3 takes 6 real seconds.
  co_await WaitForSeconds(seconds);
  // The request asks isADEnabled again. If the scripts have switched ads off during the wait,
  // nothing is loaded, so no further failure arrives to start another retry.
  owner->CreateAndLoadRewardedAd();
}

// A script handler may destroy the manager: what comes after it is skipped then.
void Call(const AdManager& manager, const AdManager::LuaAdEvent& function) {
  // An empty delegate is skipped quietly, so ADHandler may leave out an event function. The
  // function isADEnabled does not come through here, and its absence is an error in AdsEnabled.
  if (function && !manager.destroying()) function();
}

}  // namespace

AdManager::AdManager() = default;
AdManager::~AdManager() = default;

// The queued action shares ownership of the relay, not of the manager. The handler is moved in
// because it runs after this call has returned.
void AdManager::Relay::Post(const std::shared_ptr<Relay>& relay, std::function<void(AdManager&)> handler) {
  // The queue is process-wide: the SDK thread touches no component, and the event
  // waits there for the boot object's dispatcher to drain it.
  MainThreadDispatcher::EnqueueOnAny([relay, handler = std::move(handler)] {
    // The owner is looked up when the action runs, not when it is queued: an event posted before
    // OnDestroy but drained after it finds null and is dropped.
    if (relay->owner) handler(*relay->owner);
  });
}

// A second manager returns before it reads anything, so its active_ stays false, and Start,
// OnDestroy and both request methods do nothing for it.
void AdManager::Awake() {
  if (instance) return;
  instance = this;
  if (!BootBehaviour::scriptEnv)
    throw InvalidOperationException("AdManager: the script environment does not exist yet");
  // A missing table raises an error at startup instead of showing up later as ad events that reach
  // no script.
  std::optional<script::LuaTable> table = BootBehaviour::scriptEnv->Get<script::LuaTable>("ADHandler");
  if (!table) throw InvalidOperationException("AdManager: the scripts define no global table 'ADHandler'");
  mLuaTable = *table;
  mLuaFuctionIsADEnabled = mLuaTable.GetMethod<bool()>("isADEnabled");
  mLuaOnInterstitialFailedToLoad = mLuaTable.GetMethod<void()>("onInterstitialFailedToLoad");
  mLuaOnInterstitialOpening = mLuaTable.GetMethod<void()>("onInterstitialOpening");
  mLuaOnInterstitialClosed = mLuaTable.GetMethod<void()>("onInterstitialClosed");
  mLuaOnRewardVideoFailedToLoad = mLuaTable.GetMethod<void()>("onRewardVideoFailedToLoad");
  mLuaOnRewardVideoLoaded = mLuaTable.GetMethod<void()>("onRewardVideoLoaded");
  mLuaOnRewardVideoOpening = mLuaTable.GetMethod<void()>("onRewardVideoOpening");
  mLuaOnRewardVideoClosed = mLuaTable.GetMethod<void()>("onRewardVideoClosed");
  mLuaOnRewardVideoRewarded = mLuaTable.GetMethod<void()>("onRewardVideoRewarded");
  // The relay has to exist before the first request, because each request copies relay_ into its
  // callbacks. active_ is set only once the steps above have succeeded; if one of them throws,
  // Start and OnDestroy return at once.
  relay_ = std::make_shared<Relay>();
  relay_->owner = this;
  active_ = true;
  AdsSdk::Initialize(appId);
}

// Both requests ask the script first. If the first call destroys the manager, the second stops at
// its own active_ test.
void AdManager::Start() {
  if (!active_) return;
  RequestInterstitial();
  CreateAndLoadRewardedAd();
}

// The order matters: active_ goes first so that no new request can start, then the owner is
// cleared so that events already queued, or raised while the ads are being destroyed, find no
// component. Only then are the ads themselves destroyed.
void AdManager::OnDestroy() {
  if (!active_) return;
  active_ = false;
  relay_->owner = nullptr;
  if (interstitial) interstitial->Destroy();
  if (rewardedAd) rewardedAd->Destroy();
}

// The script is asked on each call and the answer is not kept, so a change of mind affects the
// next request but not an ad that is already loaded.
bool AdManager::AdsEnabled() const {
  if (!mLuaFuctionIsADEnabled)
    throw NullReferenceException("AdManager: the scripts define no function 'ADHandler.isADEnabled'");
  return mLuaFuctionIsADEnabled();
}

AdRequest AdManager::CreateAdRequest() const { return AdRequest::Builder().Build(); }

void AdManager::RequestInterstitial() {
  // isADEnabled is a script call: it may destroy the manager (then active_ is false).
  if (!active_ || !AdsEnabled() || !active_) return;
  // The old ad is destroyed before its replacement is created, so the manager holds one
  // interstitial at a time.
  if (interstitial) interstitial->Destroy();
  interstitial = InterstitialAd::Create(interstitialAdUnitId);
  // A local copy is needed for the lambdas: naming the member relay_ inside them would capture
  // this, and the callbacks would then point at a component they may outlive.
  std::shared_ptr<Relay> relay = relay_;
  // These two only log, at once, on whatever thread the SDK raises them.
  interstitial->OnAdLoaded.Add([] { Log::Info("HandleInterstitialLoaded event received"); });
  interstitial->OnAdLeavingApplication.Add([] { Log::Info("HandleInterstitialLeftApplication event received"); });
  // The inner lambda copies the error, since the reference belongs to the SDK's callback and the
  // handler runs later, on another thread.
  interstitial->OnAdFailedToLoad.Add([relay](const AdError& error) {
    Relay::Post(relay, [error](AdManager& m) { m.HandleInterstitialFailedToLoad(error); });
  });
  interstitial->OnAdOpening.Add([relay] { Relay::Post(relay, [](AdManager& m) { m.HandleInterstitialOpening(); }); });
  interstitial->OnAdClosed.Add([relay] { Relay::Post(relay, [](AdManager& m) { m.HandleInterstitialClosed(); }); });
  // Loading comes last, after the callbacks are attached, so that an event raised early in the
  // load is not missed.
  interstitial->LoadAd(CreateAdRequest());
}

// Reached from Start, from the delayed retry, after an ad closes or fails to show, and from
// scripts. Each call replaces the current rewarded ad, even one that is already loaded, unless ads
// are disabled or the manager is inactive.
void AdManager::CreateAndLoadRewardedAd() {
  // The second active_ test is not redundant, because it reads the flag after the script has run.
  // If isADEnabled returns true but destroys the manager on the way, the first test passed and the
  // second one stops the request.
  if (!active_ || !AdsEnabled() || !active_) return;
  // The previous ad is dropped; being gone, it raises nothing more.
  rewardedAd = RewardedAd::Create(rewardedAdUnitId);
  std::shared_ptr<Relay> relay = relay_;
  rewardedAd->OnAdLoaded.Add([relay] { Relay::Post(relay, [](AdManager& m) { m.HandleRewardedAdLoaded(); }); });
  rewardedAd->OnAdFailedToLoad.Add([relay](const AdError& error) {
    Relay::Post(relay, [error](AdManager& m) { m.HandleRewardedAdFailedToLoad(error); });
  });
  rewardedAd->OnAdOpening.Add([relay] { Relay::Post(relay, [](AdManager& m) { m.HandleRewardedAdOpening(); }); });
  rewardedAd->OnAdFailedToShow.Add([relay](const AdError& error) {
    Relay::Post(relay, [error](AdManager& m) { m.HandleRewardedAdFailedToShow(error); });
  });
  // The reward is copied into the queued action for the same reason as the errors: it is handled
  // after the callback has returned.
  rewardedAd->OnUserEarnedReward.Add([relay](const Reward& reward) {
    Relay::Post(relay, [reward](AdManager& m) { m.HandleUserEarnedReward(reward); });
  });
  rewardedAd->OnAdClosed.Add([relay] { Relay::Post(relay, [](AdManager& m) { m.HandleRewardedAdClosed(); }); });
  rewardedAd->LoadAd(CreateAdRequest());
}

// When no ad is ready this only logs. It neither starts a request nor remembers that one was
// wanted, so the caller has to ask again later.
void AdManager::ShowInterstitial() {
  if (interstitial && interstitial->IsLoaded())
    interstitial->Show();
  else
    Log::Info("Interstitial is not ready yet");
}

// As with the interstitial, a call that comes too early is not kept; IsRewardAdLoaded lets a
// script test first.
void AdManager::ShowRewardVideo() {
  if (rewardedAd && rewardedAd->IsLoaded())
    rewardedAd->Show();
  else
    Log::Info("Rewarded ad is not ready yet");
}

// The pointer stays null while no request has got past AdsEnabled, for example when ads are
// disabled from the start, and the answer is then false.
bool AdManager::IsInterstitialLoaded() const { return interstitial && interstitial->IsLoaded(); }
bool AdManager::IsRewardAdLoaded() const { return rewardedAd && rewardedAd->IsLoaded(); }

// ---- event handlers, on the main thread -----------------------------------

void AdManager::HandleInterstitialFailedToLoad(const AdError&) {
  // No new request: a failed interstitial stays failed until the next close.
  Log::Info("OnInterstitialFailedEvent");
  Call(*this, mLuaOnInterstitialFailedToLoad);
}

void AdManager::HandleInterstitialOpening() { Call(*this, mLuaOnInterstitialOpening); }

// RequestInterstitial has normally replaced interstitial by the time the script hears of the
// close, so IsInterstitialLoaded called from that handler is about the new ad. The request also
// runs isADEnabled, which may destroy the manager; Call then skips the handler.
void AdManager::HandleInterstitialClosed() {
  // The new request goes first, so the script's handler already sees it.
  RequestInterstitial();
  Log::Info("Interstitial ad closed");
  Call(*this, mLuaOnInterstitialClosed);
}

void AdManager::HandleRewardedAdLoaded() {
  Log::Info("OnRewardedAdLoadedEvent");
  Call(*this, mLuaOnRewardVideoLoaded);
}

// The retry is started before the script is told, while sceneObject() can still be reached. If the
// script's handler then destroys the manager, the routine ends with its owner.
void AdManager::HandleRewardedAdFailedToLoad(const AdError&) {
  sceneObject()->scene()->world()->StartRoutine(this, RetryRewardedLoad(this, kRewardedRetrySeconds));
  Log::Info("OnRewardedAdFailedEvent");
  Call(*this, mLuaOnRewardVideoFailedToLoad);
}

void AdManager::HandleRewardedAdOpening() { Call(*this, mLuaOnRewardVideoOpening); }

// The replacement is requested at once, without the retry delay, and no script function is called
// for this event.
void AdManager::HandleRewardedAdFailedToShow(const AdError&) { CreateAndLoadRewardedAd(); }

// Reloads first and reports second, as for the interstitial. Closing says nothing about a reward;
// that arrives as an event of its own.
void AdManager::HandleRewardedAdClosed() {
  CreateAndLoadRewardedAd();
  Call(*this, mLuaOnRewardVideoClosed);
}

// The reward's amount and type stay with the SDK: the scripts decide what a view is worth.
void AdManager::HandleUserEarnedReward(const Reward&) { Call(*this, mLuaOnRewardVideoRewarded); }

using namespace engine::reflect;

REELWICK_REFLECT(AdManager) {
  Class<AdManager>("AdManager", "Shows interstitial and rewarded video ads and reports their events to ADHandler")
      .base<Behaviour>()
      .staticField("instance", &AdManager::instance, "The first AdManager created")
      .field("appId", &AdManager::appId, "The application ID issued by the ad network")
      .field("interstitialAdUnitId", &AdManager::interstitialAdUnitId, "Ad unit ID of the interstitial ad")
      .field("rewardedAdUnitId", &AdManager::rewardedAdUnitId, "Ad unit ID of the rewarded video ad")
      .field("interstitial", &AdManager::interstitial, "The current interstitial, null before the first request")
      .field("rewardedAd", &AdManager::rewardedAd, "The current rewarded ad, null before the first request")
      .field("mLuaTable", &AdManager::mLuaTable, "The scripts' table ADHandler")
      .method("ShowInterstitial", &AdManager::ShowInterstitial, "Shows the interstitial when it is loaded")
      .method("ShowRewardVideo", &AdManager::ShowRewardVideo, "Shows the rewarded video when it is loaded")
      .method("IsInterstitialLoaded", &AdManager::IsInterstitialLoaded, "True when an interstitial is loaded")
      .method("IsRewardAdLoaded", &AdManager::IsRewardAdLoaded, "True when a rewarded video is loaded")
      .method("CreateAndLoadRewardedAd", &AdManager::CreateAndLoadRewardedAd,
              "Requests a new rewarded video when ads are enabled")
      .constant("kRewardedRetrySeconds", AdManager::kRewardedRetrySeconds,
                "Seconds after a failed rewarded load before the next request");
  // The ADHandler functions, read when the component was created; one a script assigns
  // is called with ADHandler first, as they are.
  Class<AdManager> ads = Class<AdManager>::Extend();
  // Returns a reference to the component's own mLuaTable, so each call sees the table the field
  // holds at that moment, even after a script has assigned another.
  const auto handler = [](AdManager& a) -> const engine::script::LuaTable& { return a.mLuaTable; };
  using host_detail::DelegateField;
  DelegateField(ads, "mLuaFuctionIsADEnabled", &AdManager::mLuaFuctionIsADEnabled, handler,
                "ADHandler.isADEnabled: whether ads are wanted");
  DelegateField(ads, "mLuaOnInterstitialFailedToLoad", &AdManager::mLuaOnInterstitialFailedToLoad, handler,
                "ADHandler.onInterstitialFailedToLoad, or nil");
  DelegateField(ads, "mLuaOnInterstitialOpening", &AdManager::mLuaOnInterstitialOpening, handler,
                "ADHandler.onInterstitialOpening, or nil");
  DelegateField(ads, "mLuaOnInterstitialClosed", &AdManager::mLuaOnInterstitialClosed, handler,
                "ADHandler.onInterstitialClosed, or nil");
  DelegateField(ads, "mLuaOnRewardVideoFailedToLoad", &AdManager::mLuaOnRewardVideoFailedToLoad, handler,
                "ADHandler.onRewardVideoFailedToLoad, or nil");
  DelegateField(ads, "mLuaOnRewardVideoLoaded", &AdManager::mLuaOnRewardVideoLoaded, handler,
                "ADHandler.onRewardVideoLoaded, or nil");
  DelegateField(ads, "mLuaOnRewardVideoOpening", &AdManager::mLuaOnRewardVideoOpening, handler,
                "ADHandler.onRewardVideoOpening, or nil");
  DelegateField(ads, "mLuaOnRewardVideoClosed", &AdManager::mLuaOnRewardVideoClosed, handler,
                "ADHandler.onRewardVideoClosed, or nil");
  DelegateField(ads, "mLuaOnRewardVideoRewarded", &AdManager::mLuaOnRewardVideoRewarded, handler,
                "ADHandler.onRewardVideoRewarded, or nil");
}
