#pragma once
// Draws a World. Registered on the World's Render phase, each frame it takes
// every enabled camera of the World in depth order and, for each: finds the
// renderers it sees (enabled, active, on a layer of its culling mask, bounds
// inside its view), calls OnWillRenderObject on the enabled behaviours of
// each one's object, collects their geometry into one vertex stream, sorts
// the draws (sorting group, sorting layer, order, render queue, distance back
// to front, creation order) and draws them into an offscreen target.
//
// Without a GPU (no EGL or ES 3.0) the first frame logs one warning that
// rendering is unavailable; from then on frames still run the hooks but draw
// nothing, and RenderToImage gives nullopt. The World runs on.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace gles {
class Buffer;
class RenderTarget;
class VertexArray;
}  // namespace gles

class Camera;
class Material;
class Shader;

class RenderSystem : public WorldSystem {
 public:
  explicit RenderSystem(World& world);
  ~RenderSystem() override;

  // The frame's size in pixels (default 1920 x 1080); also Screen's size.
  // Sizes below 1 throw ArgumentException.
  void SetTargetSize(int width, int height);
  int targetWidth() const { return width_; }
  int targetHeight() const { return height_; }

  // When on (the default), consecutive draws with the same material,
  // textures and render state whose values differ only in what the shader
  // takes per vertex ("@batch") go out as one draw call; the frame is the
  // same pixel for pixel either way.
  void setBatchingEnabled(bool enabled) { batching_ = enabled; }
  bool batchingEnabled() const { return batching_; }

  // When off, the Render phase still culls and calls OnWillRenderObject but
  // builds no geometry and issues no GL work (for runs that only save some frames). On by default.
  void setDrawingEnabled(bool enabled) { drawing_ = enabled; }
  bool drawingEnabled() const { return drawing_; }

  // Renders the current scene now (hooks included) and reads it back, rows
  // top-down. nullopt when rendering is unavailable.
  std::optional<gles::Image> RenderToImage();
  // The frame the last Render phase drew, without drawing again; nullopt when
  // nothing was drawn yet or rendering is unavailable.
  std::optional<gles::Image> ReadLastFrame();
  // Copies the frame the last Render phase drew into `framebuffer` (0: the
  // current surface), scaled to width x height, without reading it back; for an
  // app that shows frames in its own context. False when nothing was drawn.
  bool PresentLastFrame(unsigned framebuffer, int width, int height);
  // RenderToImage, then an atomic PNG write. False (with an error logged)
  // when rendering is unavailable or the file cannot be written.
  bool SaveFrame(const std::string& path);

  // True when a GL context could be made. The first call tries, and logs the
  // warning when it fails; later calls only report.
  static bool available();

  struct Stats {
    int cameras = 0;
    int visibleRenderers = 0;
    int drawCalls = 0;
  };
  // What the last render did (for tests and tools).
  const Stats& lastStats() const { return stats_; }

  // The Render phase handler.
  void RenderFrame();

 public:
  // One material slot of a visible renderer, as sorted and drawn.
  struct DrawItem {
    int groupLayer, groupOrder, layer, order, queue;
    float distance;
    uint32_t sequence;
    Renderer* renderer;
    Material* material;
    uint32_t firstIndex, indexCount;
    uint32_t firstVertex, vertexCount;
    bool soleSlot;  // the renderer's only draw item: its vertices are its own
  };

 private:
  // Where a run's vertices and indices are: the frame's stream, or the
  // compact batch stream with the shared quad indices or its own.
  enum class Source : uint8_t { Frame, BatchQuads, BatchIndexed };
  // Sorted items [begin, end) drawn as one call from firstIndex of its
  // source's indices; batched when several, their carried value in the
  // vertices of the batch stream from batchBase.
  struct Run {
    size_t begin, end;
    uint32_t firstIndex, indexCount;
    bool batched;
    Source source;
    uint32_t batchBase;
  };

  void Render(bool draw);
  void RenderCamera(Camera* camera, bool draw);
  void DrawItems(const RenderView& view);
  void SortItems();
  void PlanRuns();
  bool Batchable(const DrawItem& item) const;
  bool IsQuads(const DrawItem& item) const;
  void UploadRuns();
  void WriteBatchVertices(void* out);
  void EnsureQuadIndices(uint32_t quads);
  const gles::VertexArray& ArrayOf(const Run& run) const;
  void DrawPass(const DrawItem& item, const RenderView& view, Shader* shader, Material* material, const Run& run);
  void EnsureTarget();

  World& world_;
  World::PhaseId phase_ = 0;
  int width_ = 1920, height_ = 1080;
  bool drawing_ = true;
  bool batching_ = true;
  bool drewFrame_ = false;
  Stats stats_;
  // One warning per system when renderers exist but no camera shows any of them.
  void WarnIfBlind();
  bool warnedBlind_ = false;

  std::vector<Camera*> cameras_;
  // Raw pointers: RenderCamera holds a dispatch scope for the pass, so a
  // renderer destroyed by a hook keeps its memory and reads destroying().
  struct Visible {
    Renderer* renderer;
    Bounds bounds;
    bool behaviours;  // its object had some when culled
  };
  std::vector<Visible> visible_;
  std::vector<DrawItem> items_, sorted_;
  std::vector<uint32_t> lastScreenOrder_;  // the screen pass's, swapped in for its sort
  std::vector<uint32_t> lastOrder_;        // the sequences of the last sort, in drawing order
  std::vector<Run> runs_;
  std::vector<uint32_t> drawIndices_;
  RenderGeometry geometry_;
  std::unique_ptr<gles::RenderTarget> target_;
  int targetSamples_ = 1;  // multisampling asked of target_
  std::unique_ptr<gles::Buffer> vertices_, indices_;
  std::unique_ptr<gles::VertexArray> vertexArray_;
  // Batched runs: compact vertices (position, uv, colour, carried value)
  // written straight into the mapped buffer; quads index the shared pattern
  // built once (grown when a frame needs more), other geometry its own.
  std::vector<uint32_t> batchDrawIndices_;
  uint32_t batchVertexCount_ = 0;
  uint32_t quadIndexCount_ = 0;  // quads the shared pattern holds
  std::unique_ptr<gles::Buffer> batchVertices_, batchIndices_, quadIndices_;
  std::unique_ptr<gles::VertexArray> batchArray_, quadArray_;
};

}  // namespace engine
