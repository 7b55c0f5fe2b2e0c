/*
 * Takes over particles that have fallen below a line and moves them along curves into a target,
 * using a hash table of homing records. LateUpdate gives each new particle an identifier in its
 * custom data, looks up its record, and either advances it on its curve or creates the record once
 * it is low enough. Play empties the particles, table and slot hints together before starting a
 * burst, so nothing from the last one is matched again. ParticleBound works separately: it gives a
 * particle renderer its own material copy and writes a UI rectangle into it on every update.
 */
#include "effects/ParticleAttractor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <span>

#include "engine/core/Log.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/math/Mathf.h"

using engine::Particle;
using engine::ParticleSystem;
using engine::Vector3;
using engine::Vector4;

// ---- ParticleDataMap ---------------------------------------------------------

namespace {
// The unsigned cast makes the multiplication wrap in a defined way, for negative keys too. The
// multiplier is odd, so 16 consecutive keys fill 16 different slots of a 16-slot table; keys 1, 2
// and 3 go to 9, 2 and 11.
size_t HashKey(int32_t key) {
  // Fibonacci hashing spreads the consecutive identifiers over the table.
  return static_cast<size_t>(static_cast<uint32_t>(key) * 2654435769u);
}
}  // namespace

void ParticleDataMap::Reserve(size_t n) {
  // The size stays a power of two, since probing uses size - 1 as a bit mask, and at least twice
  // n: 20 records get 64 slots. The table doesn't shrink.
  size_t want = 16;
  while (want < n * 2) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(want, Slot{});
  // Set counts the records again as it puts them back. Each must be hashed anew because its slot
  // depends on the table size, and hints and record pointers taken earlier no longer fit.
  count_ = 0;
  for (const Slot& s : old)
    if (s.used) Set(s.key, s.data);
}

// Passing the slot count as the number of records doubles the table: 16 slots become 32. An empty
// table starts at 16.
void ParticleDataMap::Grow() { Reserve(std::max<size_t>(8, slots_.size())); }

// Returns the key's slot or, if it is absent, the free slot where it belongs. The table must not
// be empty, as the mask would then be meaningless, and it needs a free slot for the search to end.
size_t ParticleDataMap::IndexOf(int32_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = HashKey(key) & mask;
  while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

// The pointer is good until the table next changes, since growth and removal both move records.
ParticleData* ParticleDataMap::Find(int32_t key) {
  if (slots_.empty()) return nullptr;
  Slot& s = slots_[IndexOf(key)];
  return s.used ? &s.data : nullptr;
}

const ParticleData* ParticleDataMap::Find(int32_t key) const {
  if (slots_.empty()) return nullptr;
  const Slot& s = slots_[IndexOf(key)];
  return s.used ? &s.data : nullptr;
}

ParticleData* ParticleDataMap::Find(int32_t key, size_t& hint) {
  // The hint is just a guess. Testing both the used mark and the key makes a stale one harmless:
  // the lookup falls back to probing.
  if (hint < slots_.size() && slots_[hint].used && slots_[hint].key == key) return &slots_[hint].data;
  if (slots_.empty()) return nullptr;
  const size_t i = IndexOf(key);
  if (!slots_[i].used) return nullptr;
  hint = i;
  return &slots_[i].data;
}

ParticleData& ParticleDataMap::Set(int32_t key, const ParticleData& data) {
  size_t hint = 0;
  return Set(key, data, hint);
}

// Growth comes before the slot is chosen, because it moves the records. With 16 slots the ninth
// record triggers it, since 18 exceeds 16. data must not refer to a record of this table, as
// growing frees the old slots.
ParticleData& ParticleDataMap::Set(int32_t key, const ParticleData& data, size_t& hint) {
  // At most half full, so probes stay short and always end at a free slot.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  hint = IndexOf(key);
  Slot& s = slots_[hint];
  // An existing key skips this, so replacing a record leaves the count alone.
  if (!s.used) {
    s.used = true;
    s.key = key;
    ++count_;
  }
  s.data = data;
  return s.data;
}

bool ParticleDataMap::Remove(int32_t key) {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  size_t i = IndexOf(key);
  if (!slots_[i].used) return false;
  slots_[i].used = false;
  --count_;
  // Shift later members of the probe run back, so lookups never stop early at the hole.
  for (size_t j = (i + 1) & mask; slots_[j].used; j = (j + 1) & mask) {
    // A record may stay if its search starts after the hole, and the test allows for wrapping past
    // the end. With 16 slots, a hole at 14 and a record in slot 1, a home of 15 stays put, while a
    // home of 14 moves into the hole.
    size_t home = HashKey(slots_[j].key) & mask;
    // Move j into the hole when its home does not lie cyclically in (i, j].
    bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!between) {
      slots_[i] = slots_[j];
      slots_[j].used = false;
      // The slot just emptied is the new hole, and the scan goes on until the run ends at a free
      // slot.
      i = j;
    }
  }
  return true;
}

void ParticleDataMap::Clear() {
  // The slots keep their memory, so the next burst can fill the table without allocating.
  for (Slot& s : slots_) s.used = false;
  count_ = 0;
}

void ParticleDataMap::RetainOnly(const std::vector<int32_t>& live) {
  // A record that wrapped round from the front may be shifted to the back and tested twice, which
  // does no harm as it passes again.
  for (size_t i = 0; i < slots_.size();) {
    Slot& s = slots_[i];
    // Removal may shift another record into slot i; look at it again.
    if (s.used && !std::binary_search(live.begin(), live.end(), s.key)) {
      Remove(s.key);
      continue;
    }
    ++i;
  }
}

// ---- ParticleAttractor -----------------------------------------------------

ParticleAttractor::~ParticleAttractor() {
  if (instance == this) instance = nullptr;
}

Vector3 ParticleAttractor::Bezier(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t) {
  t = engine::Mathf::Clamp01(t);
  const float u = 1 - t;
  return p0 * (u * u) + p1 * (2 * t * u) + p2 * (t * t);
}

// Searches again on each call while the system is missing, so one added later is found; the
// warning is logged once.
bool ParticleAttractor::EnsureSystem() {
  if (!m_particleSystem) m_particleSystem = GetComponent<ParticleSystem>();
  if (m_particleSystem) return true;
  if (!reportedMissing_)
    engine::Log::Warning("ParticleAttractor: '" + sceneObject()->path() + "' has no particle system");
  reportedMissing_ = true;
  return false;
}

void ParticleAttractor::Start() {
  instance = this;
  if (!EnsureSystem()) return;
  const auto max = static_cast<size_t>(m_particleSystem->maxParticles());
  hints_.reserve(max);
  homingSeen_.reserve(max);
  m_dict.Reserve(max);
}

void ParticleAttractor::LateUpdate() {
  ParticleSystem* ps = m_particleSystem.get();
  // A one-shot system stops playing when its duration ends, with its burst
  // still in the air; those particles must still arrive.
  if (!ps || (!ps->isPlaying() && ps->particleCount() == 0)) return;
  // A system allowed more particles since the start.
  const auto max = static_cast<size_t>(ps->maxParticles());
  // The three buffers are reserved together, so the capacity of hints_ stands for all of them.
  if (hints_.capacity() < max) {
    hints_.reserve(max);
    homingSeen_.reserve(max);
    m_dict.Reserve(max);
  }
  // In place: the particles and their identifiers as the system holds them.
  const std::span<Particle> particles = ps->mutableParticles();
  const std::span<Vector4> customData = ps->customParticleData(engine::ParticleSystemCustomData::Custom1);
  // The shorter length keeps both spans in range.
  const size_t n = std::min(particles.size(), customData.size());
  // A hint per particle index; born particles start with none (one past any slot).
  hints_.resize(n, m_dict.capacity());
  const float dt = engine::Time::deltaTime;
  homingSeen_.clear();
  for (size_t i = 0; i < n; ++i) {
    Particle& p = particles[i];
    Vector4& custom = customData[i];
    // Zero marks a particle without an identifier, so the counter is raised first and numbering
    // starts at 1. The identifier is stored as a float, which holds whole numbers exactly up to
    // 16,777,216.
    if (custom.x == 0) {
      ++m_uniqueID;
      custom = Vector4(static_cast<float>(m_uniqueID), 0, 0, 0);
    }
    const auto key = static_cast<int32_t>(custom.x);
    // Hints go by particle index, so when the system moves particles about, the key check inside
    // Find notices.
    if (ParticleData* d = m_dict.Find(key, hints_[i])) {
      homingSeen_.push_back(key);
      const float distance = Vector3::Distance(m_targetPos, d->startPos);
      d->time += dt;
      // Flight time comes from the straight distance, not the curve's length: 2000 units at speed
      // 1000 take 2 s, so t is 0.25 after 0.5 s. The target is read each frame, so moving it bends
      // the curves in progress.
      const float t = d->time / (distance / m_speed);
      p.position = Bezier(d->startPos, d->controlPos, m_targetPos, t);
      // Below t = 0.8 the clamp gives 0 and the size stays. At 0.9 it gives 0.5, so a particle of
      // size 40 with a final size of 0 is drawn at 20.
      p.startSize = engine::Mathf::LerpUnclamped(d->startSize, m_finalSize, engine::Mathf::Clamp01((t - 0.8f) / 0.2f));
      // Bezier clamps t, so the particle sits exactly on the target when its life is ended.
      if (t > 1) p.remainingLifetime = 0;
    } else if (p.position.y < kHomingLine) {
      ParticleData d;
      d.startPos = p.position;
      d.startSize = p.startSize;
      // The control point lies 100 units further out on the particle's own side, at height 0: x =
      // -300 gives -400, and x = 50 gives 150.
      d.controlPos = Vector3(p.position.x < 0 ? p.position.x - 100 : p.position.x + 100, 0, p.position.z);
      d.time = 0;
      m_dict.Set(key, d, hints_[i]);
      // New records count as seen too; otherwise the cleanup below would drop them in the same
      // frame.
      homingSeen_.push_back(key);
    }
  }
  // Records of particles that died stay otherwise until the next Play; a
  // looping system would grow the table without end.
  if (m_dict.Count() > homingSeen_.size()) {
    // RetainOnly uses a binary search and needs the keys in order. The sort is skipped while there
    // are no more records than homing particles.
    std::sort(homingSeen_.begin(), homingSeen_.end());
    m_dict.RetainOnly(homingSeen_);
  }
}

// Without a system nothing changes, not even the target. Position and target are set before the
// system starts, so the new burst uses them from its first particle. m_uniqueID keeps counting
// across bursts.
void ParticleAttractor::Play(const Vector3& pos, const Vector3& targetPos) {
  if (!EnsureSystem()) return;
  m_particleSystem->Clear();
  m_dict.Clear();
  hints_.clear();
  transform()->setPosition(pos);
  m_targetPos = targetPos;
  m_particleSystem->Play();
}

// ---- ParticleBound -----------------------------------------------------------

void ParticleBound::Start() {
  m_boundPropertyId = engine::PropertyToID("_Bound");
  auto* renderer = GetComponent<engine::ParticleSystemRenderer>();
  if (!m_originalMaterial || !renderer) {
    engine::Log::Warning("ParticleBound: '" + sceneObject()->path() +
                         "' needs m_originalMaterial and a particle system renderer");
    return;
  }
  renderer_ = engine::Ref<engine::ParticleSystemRenderer>(renderer);
  // Remembered before the copy replaces it, so OnDestroy can put it back.
  previousMaterial_ = engine::Ref<engine::Material>(renderer->sharedMaterial());
  m_material = engine::Material::Create(*m_originalMaterial);
  renderer->setSharedMaterial(m_material.get());
  SetBounding();
}

void ParticleBound::OnDestroy() {
  engine::Material* m = m_material.get();
  if (!m) return;
  // Restores the old material just when the renderer still draws with the copy; one assigned in
  // the meantime is left alone. This must come before the copy is destroyed.
  if (engine::ParticleSystemRenderer* r = renderer_.get(); r && r->sharedMaterial() == m)
    r->setSharedMaterial(previousMaterial_.get());
  engine::Object::DestroyImmediate(m);
}

// Packs two opposite corners into one vector, corner 0 in x and y and corner 2 in z and w: (-200,
// -100) and (200, 100) become (-200, -100, 200, 100). Does nothing until both the rectangle and
// the copy exist.
void ParticleBound::SetBounding() {
  engine::RectTransform* rect = m_boundingRectTransform.get();
  engine::Material* m = m_material.get();
  if (!rect || !m) return;
  rect->GetWorldCorners(m_worldCornors);
  m->SetVector(m_boundPropertyId,
               Vector4(m_worldCornors[0].x, m_worldCornors[0].y, m_worldCornors[2].x, m_worldCornors[2].y));
}

using namespace engine::reflect;

REELWICK_REFLECT(ParticleAttractor) {
  Class<ParticleData>("ParticleData", "A homing particle's curve")
      .constructor<>("An empty record")
      .field("startPos", &ParticleData::startPos, "Position when homing began")
      .field("controlPos", &ParticleData::controlPos, "Control point of the curve")
      .field("startSize", &ParticleData::startSize, "Size when homing began")
      .field("time", &ParticleData::time, "Seconds spent homing");
  // m_speed is read every frame, so changing it shifts particles already homing: one at t = 0.4
  // jumps to 0.8 when the speed doubles.
  Class<ParticleAttractor>("ParticleAttractor", "Steers falling particles along curves into a target")
      .base<engine::Behaviour>()
      .staticProperty(
          "instance", [] { return ParticleAttractor::instance; },
          [](ParticleAttractor* a) { ParticleAttractor::instance = a; }, "The last attractor started")
      .field("m_uniqueID", &ParticleAttractor::m_uniqueID, "Last identifier handed to a particle")
      .field("m_particleSystem", &ParticleAttractor::m_particleSystem, "The system on the same object")
      .field("m_targetPos", &ParticleAttractor::m_targetPos, "Target point")
      .field("m_speed", &ParticleAttractor::m_speed, "Homing speed in units per second")
      .field("m_finalSize", &ParticleAttractor::m_finalSize, "Particle size on arrival")
      .readonly(
          "m_customData",
          [](ParticleAttractor& a) {
            std::vector<Vector4> out;
            if (ParticleSystem* ps = a.m_particleSystem.get())
              ps->GetCustomParticleData(out, engine::ParticleSystemCustomData::Custom1);
            return out;
          },
          "The first custom-data stream, the particles' identifiers")
      .readonly(
          "m_dict",
          [](ParticleAttractor& a) {
            // The map lists records by identifier instead of slot order, and each copy stays valid
            // when the table later moves or drops the original.
            std::map<int32_t, std::shared_ptr<ParticleData>> out;
            a.m_dict.ForEach([&](int32_t key, const ParticleData& d) { out[key] = std::make_shared<ParticleData>(d); });
            return out;
          },
          "Copies of the homing records by identifier")
      .method("Play", &ParticleAttractor::Play, "Starts a new burst at pos towards targetPos")
      .names({"pos", "targetPos"})
      .method(
          "Bezier",
          [](ParticleAttractor&, const Vector3& p0, const Vector3& p1, const Vector3& p2, float t) {
            // Bezier is static, so this wrapper takes an attractor it doesn't use in order to be
            // registered as an instance method.
            return ParticleAttractor::Bezier(p0, p1, p2, t);
          },
          "The quadratic Bezier point at t, t clamped to [0, 1]")
      .names({"p0", "p1", "p2", "t"});
  Class<ParticleBound>("ParticleBound", "Keeps particles inside a UI element's rectangle")
      .base<engine::Behaviour>()
      .field("m_boundingRectTransform", &ParticleBound::m_boundingRectTransform, "The bounding rectangle")
      .field("m_originalMaterial", &ParticleBound::m_originalMaterial, "The material copied for the particles")
      .field("m_material", &ParticleBound::m_material, "The copy the particles draw with")
      .readonly(
          "m_worldCornors",
          [](ParticleBound& b) { return std::vector<Vector3>(b.m_worldCornors, b.m_worldCornors + 4); },
          "The rectangle's world corners as last read")
      .field("m_boundPropertyId", &ParticleBound::m_boundPropertyId, "Property id of _Bound")
      .method("SetBounding", &ParticleBound::SetBounding, "Writes the rectangle into _Bound");
}
