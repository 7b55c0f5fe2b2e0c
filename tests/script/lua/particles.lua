-- Particle modules as scripts author them: constants, ranges, curves and gradients by name.
local t = require("testlib")

local go = Engine.SceneObject("Fx")
local ps = go:AddComponent(Engine.ParticleSystem)
go:AddComponent(Engine.ParticleSystemRenderer)
ps:Stop()
ps:Clear()
ps.emissionRate = 0
ps.startSize = 24
t.eq(ps.startSize, 24, "a constant size reads back as a number")
ps.startSizeCurve = Engine.MinMaxCurve(2, 4)
t.eq(ps.startSizeCurve.mode, Engine.ParticleSystemCurveMode.TwoConstants, "a range")
t.eq(ps.startSizeCurve.constantMin, 2, "its lower bound")
ps.startSpeed = 0
ps.shapeType = Engine.ParticleSystemShapeType.Edge
ps.shapeRadius = 10

local shrink = Engine.MinMaxCurve(1, Engine.AnimationCurve.Linear(0, 1, 1, 0))
ps.sizeOverLifetime = shrink
ps.sizeOverLifetimeEnabled = true
local g = Engine.Gradient()
g:AddColorKey(0, Engine.Color(1, 0, 0))
g:AddColorKey(1, Engine.Color(0, 0, 1))
g:AddAlphaKey(0, 1)
ps.colorOverLifetime = Engine.MinMaxGradient(g)
ps.colorOverLifetimeEnabled = true
ps.startLifetime = 2
ps:Emit(20)
ps:Simulate(1)

local particles = ps:GetParticles()
t.eq(#particles, 20, "all alive")
for i = 0, #particles - 1 do
  local p = particles[i]
  assert(p.startSize >= 2 and p.startSize <= 4, "size within the range: " .. p.startSize)
  t.near(p.position.y, 0, "an edge emits on its line")
  t.near(ps:GetCurrentSize(p), p.startSize * 0.5, "half way down the size curve")
  t.near(ps:GetCurrentColor(p).b, 0.5, "half way along the gradient")
end

-- A copy: changing it alone changes nothing until it is assigned back.
local range = ps.startSizeCurve
range.constantMax = 100
t.eq(ps.startSizeCurve.constantMax, 4, "the system keeps its own")
t.fails("nil", function() ps.sizeOverLifetime = nil end)

local b = Engine.ParticleBurst()
b.time = 0.5
b.count = 7
b.cycleCount = 2
ps.bursts = { b }
t.eq(ps.bursts[0].cycleCount, 2, "bursts by list")

t.eq(Engine.ParticleSystemRenderer.GetDefaultAdditiveMaterial():GetInt("_DstBlend"), 1, "additive default")
t.eq(Engine.ParticleSystemRenderer.GetDefaultMaterial():GetInt("_DstBlend"), 10, "alpha-blended default")
