#pragma once
// Particles of a burst fly freely (as their system moves them) until they
// first fall below y = -1500; from then on each homes along a quadratic curve
// into the target, keeps its size for the first 80 % of the way, shrinks to
// m_finalSize and dies on arrival. Identifiers in the first custom-data
// stream tie particles to their homing records across frames. The particles
// are rewritten in place in the system's arrays.
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/RectTransform.h"

struct ParticleData {
  engine::Vector3 startPos;
  engine::Vector3 controlPos;
  float startSize = 0;
  float time = 0;
};

// Homing records by particle identifier: open addressing in one array, so a
// running attractor adds and drops records without allocating.
class ParticleDataMap {
 public:
  // Room for n records without growing.
  void Reserve(size_t n);
  ParticleData* Find(int32_t key);
  const ParticleData* Find(int32_t key) const;
  // As Find, trying the slot `hint` first and leaving in it where the record
  // was found: a caller that keeps one hint per particle finds the records of
  // particles that did not move without hashing.
  ParticleData* Find(int32_t key, size_t& hint);
  bool ContainsKey(int32_t key) const { return Find(key) != nullptr; }
  // Adds or replaces; `hint` as for Find.
  ParticleData& Set(int32_t key, const ParticleData& data);
  ParticleData& Set(int32_t key, const ParticleData& data, size_t& hint);
  bool Remove(int32_t key);
  void Clear();
  size_t Count() const { return count_; }
  size_t capacity() const { return slots_.size(); }
  // Drops every record whose key is not in `live` (sorted ascending).
  void RetainOnly(const std::vector<int32_t>& live);
  template <class F>
  void ForEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.used) f(s.key, s.data);
  }

 private:
  struct Slot {
    bool used = false;
    int32_t key = 0;
    ParticleData data;
  };
  size_t IndexOf(int32_t key) const;
  void Grow();
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

class ParticleAttractor : public engine::Behaviour {
 public:
  static constexpr float kHomingLine = -1500;

  // The last one that reached its first frame.
  static inline ParticleAttractor* instance = nullptr;

  int32_t m_uniqueID = 0;
  engine::Ref<engine::ParticleSystem> m_particleSystem;
  ParticleDataMap m_dict;
  engine::Vector3 m_targetPos;
  float m_speed = 5;
  float m_finalSize = 0;

  ~ParticleAttractor() override;
  void Start() override;
  void LateUpdate() override;

  // Forgets every particle, moves to pos and starts a new burst towards targetPos.
  void Play(const engine::Vector3& pos, const engine::Vector3& targetPos);
  // (1 - t)^2 p0 + 2t(1 - t) p1 + t^2 p2, t clamped to [0, 1].
  static engine::Vector3 Bezier(const engine::Vector3& p0, const engine::Vector3& p1, const engine::Vector3& p2,
                                float t);

 private:
  bool EnsureSystem();
  bool reportedMissing_ = false;
  std::vector<int32_t> homingSeen_;  // scratch, sized with the particle array
  std::vector<size_t> hints_;        // per particle, where its record was last found in m_dict
};

// Gives the particle system its own copy of a material whose shader hides
// particles outside the screen rectangle of a UI element ("_Bound").
class ParticleBound : public engine::Behaviour {
 public:
  engine::Ref<engine::RectTransform> m_boundingRectTransform;
  engine::Ref<engine::Material> m_originalMaterial;
  engine::Ref<engine::Material> m_material;
  engine::Vector3 m_worldCornors[4];
  int32_t m_boundPropertyId = 0;

  void Start() override;
  void Update() override { SetBounding(); }
  // The copy is this component's own; the renderer gets back the material it
  // had before, so it never draws with a destroyed one.
  void OnDestroy() override;
  void SetBounding();

 private:
  engine::Ref<engine::ParticleSystemRenderer> renderer_;
  engine::Ref<engine::Material> previousMaterial_;
};
