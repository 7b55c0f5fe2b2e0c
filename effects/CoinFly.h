#pragma once
// A burst of spinning coin images flying from one point of the screen to
// another. CoinFly owns a pool of coin images below its UI object and
// launches idle ones along curved paths with staggered starts; CoinFlip on
// each coin cycles its sprite while the coin is shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "engine/math/Vector.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Image.h"

enum class CoinFlyCount : int32_t { Few = 6, middle = 10, many = 14 };

class CoinFlip;

class CoinFly : public engine::Behaviour {
 public:
  static constexpr float kFlightTime = 1.5f;
  static constexpr float kStagger = 0.12f;

  // The last one created.
  static inline CoinFly* instance = nullptr;

  int32_t m_coinCount = 0;
  float m_frameTime = 0.05f;
  std::vector<engine::Ref<engine::Sprite>> coinFlipSprites;
  std::vector<engine::Ref<CoinFlip>> m_coinFlipList;

  ~CoinFly() override;
  void Awake() override;
  // A destroyed flier stops being the instance at once, not when its memory goes.
  void OnDestroy() override;

  // Launches up to coinFlyCount idle coins; doneAction runs 1.5 s after the
  // call whatever flew, so the caller's bookkeeping never waits on the art.
  void Fly(const engine::Vector3& worldStart, const engine::Vector3& worldEnd, int32_t coinFlyCount,
           std::function<void()> doneAction);
  // Hides every coin now; their scheduled tweens still run on the hidden objects.
  void Clear();
};

class CoinFlip : public engine::Behaviour {
 public:
  engine::Ref<engine::Image> m_coinImage;
  int32_t m_index = 0;
  std::shared_ptr<engine::WaitForSeconds> m_waitForFrame;

  void Start() override;
  void OnEnable() override;

 private:
  engine::Routine Spin();
  // The first flight's routine, made at start so that flight allocates nothing;
  // later flights reuse the frames earlier ones gave back.
  engine::Routine spare_;
};
