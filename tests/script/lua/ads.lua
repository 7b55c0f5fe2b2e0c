-- The ads stand-in set from the script: fill, failures, latency and rewards reach AdManager's ADHandler.
local t = require("testlib")

local seen = {}
ADHandler = {}
function ADHandler:isADEnabled() return true end
for _, name in ipairs({"onRewardVideoFailedToLoad", "onRewardVideoLoaded", "onRewardVideoOpening",
                       "onRewardVideoClosed", "onRewardVideoRewarded", "onInterstitialFailedToLoad",
                       "onInterstitialClosed"}) do
  ADHandler[name] = function(self)
    assert(self == ADHandler, name .. " is called with ADHandler")
    seen[#seen + 1] = name
  end
end
local function events() local s = table.concat(seen, ",") seen = {} return s end

-- The first rewarded load fails, the next fills and pays 5 gems; interstitials never fill.
Player.setAds({rewarded = {failFirst = 1, reward = 5, rewardType = "gems"}, interstitial = {fill = false}})
local boot = Engine.SceneObject("boot")
local ads = boot:AddComponent(AdManager)
boot:AddComponent(MainThreadDispatcher)
Player.step(2)
t.eq(events(), "onInterstitialFailedToLoad,onRewardVideoFailedToLoad", "the first loads fail")
t.eq(ads:IsRewardAdLoaded(), false, "nothing loaded yet")
Player.step(170)  -- under 3 seconds: no retry yet
t.eq(Player.adCounts().rewardedLoads, 1, "no retry before 3 seconds")
Player.step(20)
t.eq(events(), "onRewardVideoLoaded", "the retry fills")
t.eq(ads:IsRewardAdLoaded(), true, "loaded")
ads:ShowRewardVideo()
Player.step(3)
t.eq(events(), "onRewardVideoOpening,onRewardVideoRewarded,onRewardVideoClosed,onRewardVideoLoaded",
     "shown, rewarded, closed, and a new one loaded after the close")
local counts = Player.adCounts()
t.eq(counts.rewardedShows, 1, "one show")
t.eq(counts.interstitialLoads, 1, "a failed interstitial is not asked again")

-- The same settings as REELWICK_ADS text; an ad that takes 200 ms of real time to load.
Player.setAds("rewarded=fail")
ads:CreateAndLoadRewardedAd()
Player.step(2)
t.eq(events(), "onRewardVideoFailedToLoad", "text settings apply to the next load")
Player.setAds({rewarded = {latency = 200}})
ads:CreateAndLoadRewardedAd()
Player.step(2)
t.eq(ads:IsRewardAdLoaded(), false, "still loading")
local clock = os.time()
while not table.concat(seen, ","):find("onRewardVideoLoaded", 1, true) and os.time() - clock < 10 do
  Player.step()
end
t.eq(ads:IsRewardAdLoaded(), true, "loaded after its latency, and reported")

t.fails("unknown ad kind 'banner'", Player.setAds, "banner=fail")
t.fails("Player.setAds: rewarded: unknown setting 'leave'", Player.setAds, {rewarded = {leave = true}})
t.fails("Player.setAds: interstitial.latency: milliseconds", Player.setAds, {interstitial = {latency = -1}})
t.fails("the kinds are interstitial and rewarded", Player.setAds, {video = {}})
t.fails("REELWICK_ADS text or a table expected", Player.setAds, 3)
