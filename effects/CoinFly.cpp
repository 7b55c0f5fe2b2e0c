/*
 * Builds a pool of coin objects, each with an image and a CoinFlip, and sends idle ones flying
 * with delayed tweens. A coin's active flag is the pool's whole bookkeeping: inactive means free,
 * and Fly takes a coin by activating it. Activation leads to CoinFlip::OnEnable, which starts the
 * sprite routine, and hiding the coin ends that routine and frees the coin. CoinFlip reads the
 * sprites and frame time through the static instance, so a CoinFly has to be awake before its
 * coins start.
 */
#include "effects/CoinFly.h"

#include "engine/anim/Tween.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/RectTransform.h"

using engine::SceneObject;
using engine::Tween;
using engine::Vector3;

// The test keeps a later CoinFly registered when an older one goes away after it.
CoinFly::~CoinFly() {
  if (instance == this) instance = nullptr;
}

void CoinFly::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void CoinFly::Awake() {
  instance = this;
  // A negative count cast to size_t would ask for an enormous reserve; clamped to 0 it gives an
  // empty pool, as the loop below then makes no coin.
  m_coinFlipList.reserve(static_cast<size_t>(std::max(m_coinCount, 0)));
  for (int32_t i = 0; i < m_coinCount; ++i) {
    SceneObject* coin = SceneObject::Create("Coin", transform());
    engine::RectTransform::Ensure(coin);
    coin->AddComponent<engine::Image>();
    m_coinFlipList.emplace_back(coin->AddComponent<CoinFlip>());
  }
}

void CoinFly::Fly(const Vector3& worldStart, const Vector3& worldEnd, int32_t coinFlyCount,
                  std::function<void()> doneAction) {
  // Coins without spin frames would show as blank squares: none fly, the callback still comes.
  const bool canShow = !coinFlipSprites.empty();
  if (!canShow) engine::Log::Warning("CoinFly: '" + sceneObject()->path() + "' has no coinFlipSprites; no coin flies");
  int32_t launched = 0;
  for (size_t i = 0; canShow && i < m_coinFlipList.size(); ++i) {
    CoinFlip* flip = m_coinFlipList[i].get();
    if (!flip || flip->sceneObject()->activeSelf()) continue;
    // Tested after busy coins are skipped, so they don't use up the count: with 10 coins, 4 of
    // them flying, a request for 14 launches 6. Zero or less launches none.
    if (launched >= coinFlyCount) break;
    SceneObject* coin = flip->sceneObject();
    coin->SetActive(true);
    // Drawn one after the other: the order of a call's arguments is the compiler's choice.
    const float cx = engine::Random::Range(-50.0f, 50.0f);
    const float cy = engine::Random::Range(-50.0f, 50.0f);
    // The offsets are absolute coordinates, not relative to worldStart, so each path is pulled
    // towards a random point within 50 units of the origin on x and y.
    const Vector3 control(cx, cy, worldStart.z);
    // Zero scale keeps the coin out of sight while it waits for its delay.
    coin->transform()->setLocalScale(Vector3::zero());
    ++launched;
    // launched is already counted up, so the first coin waits 0.12 s and the sixth 0.72 s.
    const float delay = static_cast<float>(launched) * kStagger;
    Tween::MoveBezier(coin, engine::BezierPath(worldStart, control, control, worldEnd), kFlightTime)
        .SetEase(engine::EaseType::EaseInOutQuad)
        .SetDelay(delay);
    const float s = engine::Random::Range(1.8f, 2.0f);
    Tween::Scale(coin, Vector3(s, s, s), kFlightTime / 2).SetDelay(delay);
    // Starts where the growth ends: the first coin grows from 0.12 s to 0.87 s and shrinks until
    // 1.62 s.
    Tween::Scale(coin, Vector3(0.5f, 0.5f, 0.5f), kFlightTime / 2).SetDelay(delay + kFlightTime / 2);
    // Bound to the coin, so the raw pointer is never used after the coin is gone.
    Tween::DelayedCall(coin, delay + kFlightTime, [coin] { coin->SetActive(false); });
  }
  // Timed from the call and not from the last landing. It is bound to no object, so what the
  // callback captures must live until then.
  if (doneAction) Tween::DelayedCall(kFlightTime, std::move(doneAction));
}

void CoinFly::Clear() {
  for (engine::Ref<CoinFlip>& flip : m_coinFlipList)
    if (CoinFlip* f = flip.get()) f->sceneObject()->SetActive(false);
}

// Hiding the coin at the end is what makes it idle for Fly. Until m_coinImage is set here,
// OnEnable starts no routine.
void CoinFlip::Start() {
  CoinFly* fly = CoinFly::instance;
  if (fly) {
    m_index = engine::Random::Range(0, static_cast<int32_t>(fly->coinFlipSprites.size()));
    m_waitForFrame = std::make_shared<engine::WaitForSeconds>(fly->m_frameTime);
  } else {
    engine::Log::Warning("CoinFlip: '" + sceneObject()->path() + "' finds no CoinFly");
  }
  m_coinImage = GetComponent<engine::Image>();
  spare_ = Spin();
  sceneObject()->SetActive(false);
}

void CoinFlip::OnEnable() {
  // Moving the spare out has to leave it empty, so that later activations take the other branch
  // and make a new routine.
  if (m_coinImage) sceneObject()->scene()->world()->StartRoutine(this, spare_ ? std::move(spare_) : Spin());
}

engine::Routine CoinFlip::Spin() {
  for (;;) {
    if (!sceneObject()->activeInHierarchy()) co_return;
    // Looked up again for each frame, so a replaced instance or a changed sprite list takes effect
    // while the coin spins.
    CoinFly* fly = CoinFly::instance;
    engine::Image* image = m_coinImage.get();
    if (fly && image && !fly->coinFlipSprites.empty()) {
      const auto n = static_cast<int32_t>(fly->coinFlipSprites.size());
      // The double modulo keeps the index in range for negative counters too: with 6 sprites, 7
      // gives 1 and -1 gives 5.
      image->setSprite(fly->coinFlipSprites[static_cast<size_t>(((m_index % n) + n) % n)].get());
    }
    co_await m_waitForFrame;
    ++m_index;
  }
}

using namespace engine::reflect;

REELWICK_REFLECT(CoinFly) {
  // Fly takes a plain int32_t, so these are handy amounts and not limits; middle passes 10.
  Enum<CoinFlyCount>("CoinFlyCount", "How many coins fly")
      .value("Few", CoinFlyCount::Few)
      .value("middle", CoinFlyCount::middle)
      .value("many", CoinFlyCount::many);
  // m_coinCount is read in Awake and m_frameTime in each coin's Start, so later changes to them
  // don't reach an existing pool.
  Class<CoinFly>("CoinFly", "Flies pooled spinning coins from one point to another")
      .base<engine::Behaviour>()
      .staticProperty(
          "instance", [] { return CoinFly::instance; }, [](CoinFly* c) { CoinFly::instance = c; },
          "The last CoinFly created")
      .field("m_coinCount", &CoinFly::m_coinCount, "Coins in the pool")
      .field("m_frameTime", &CoinFly::m_frameTime, "Seconds each spin sprite is shown")
      .field("coinFlipSprites", &CoinFly::coinFlipSprites, "The spin frames, in order")
      .field("m_coinFlipList", &CoinFly::m_coinFlipList, "The pool, in creation order")
      .method("Fly", &CoinFly::Fly, "Flies idle coins from worldStart to worldEnd; doneAction after 1.5 s")
      .names({"worldStart", "worldEnd", "coinFlyCount", "doneAction"})
      .method("Clear", &CoinFly::Clear, "Hides every coin now");
  Class<CoinFlip>("CoinFlip", "Cycles a pooled coin's sprite")
      .base<engine::Behaviour>()
      .field("m_coinImage", &CoinFlip::m_coinImage, "The coin's image")
      .field("m_index", &CoinFlip::m_index, "The current spin frame counter")
      .field("m_waitForFrame", &CoinFlip::m_waitForFrame, "The wait between frames");
}
