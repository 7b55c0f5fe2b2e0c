#pragma once
// A game package booted on a World with a virtual clock: what `run` steps and
// what `script` drives, and what reelwick::Runtime wraps for apps. Owns the
// World and sets the Application's paths; registers every library's classes.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/Package.h"
#include "engine/core/World.h"
#include "engine/gles/Image.h"
#include "engine/reflect/Value.h"
#include "engine/render/SpriteSheet.h"

namespace engine {
class AudioClip;
class Font;
class SdfFontAsset;
class SkeletonDataAsset;
class Sprite;
class Texture2D;
}  // namespace engine

namespace reelwick {

class GameSession;
class ScriptFolders;

// What tells a headless run from a window: the clock, the surface and the
// input source. The frame loop itself is GameSession::Run, the same for both.
class FrameDriver {
 public:
  virtual ~FrameDriver() = default;
  // Feeds input for frame `frame` (from 1); false ends the loop before it.
  virtual bool BeginFrame(GameSession& session, uint64_t frame) = 0;
  // Seconds the frame covers.
  virtual double FrameTime() = 0;
  // Whether the frame draws; frames nobody sees need not.
  virtual bool WantsFrame(uint64_t frame) = 0;
  // After the step: the drawn frame is saved or shown.
  virtual void EndFrame(GameSession& session, uint64_t frame, bool drawn) = 0;
};

struct SessionOptions {
  std::string dataDirectory;  // persistent data path; empty: a folder per package under the user's data directory
  int width = 1920;
  int height = 1080;
  bool alpha = false;     // screenshots keep the camera's alpha; opaque otherwise
  bool batchMode = true;  // no person plays (Application.isBatchMode); a window clears it
};

class GameSession {
 public:
  explicit GameSession(SessionOptions options);
  ~GameSession();

  // Opens a package zip or folder and points the Application at it.
  void OpenPackage(const std::string& path);
  // The start scene named by the package's "assets/game.json" ({"startScene": "Boot.scene.json"}),
  // or its only scene file at the top of assets/.
  void LoadStartScene();
  // Builds a scene or prefab file of the package (a path under assets/) into the
  // running scene beside what is there; its roots. Throws IOException or FormatException.
  std::vector<engine::SceneObject*> LoadAdditive(const std::string& assetPath);

  void Step(int frames, double dt);
  // Steps frames as the driver says until it stops; the number of frames run.
  uint64_t Run(FrameDriver& driver);
  // Whether the coming frames draw; frames that will not be saved need not.
  void SetDrawing(bool enabled);
  // The frame the last step drew; nullopt when nothing was drawn.
  std::optional<engine::gles::Image> LastFrame();
  engine::World& world() { return *world_; }
  const engine::Package* package() const { return package_.get(); }
  // The script folders of a source folder package, packed when it was opened; null for a zip.
  ScriptFolders* scriptFolders() const { return scripts_.get(); }
  // Why a package that has scripts never started them (no boot component in the start
  // scene, or one with m_editorTest true); empty when they started or there are none.
  std::string WhyScriptsNeverStarted() const;

  // Renders the current scene now and writes it as PNG; false with a logged reason when nothing can render.
  bool Screenshot(const std::string& path);

 private:
  engine::reflect::Value LoadAsset(const engine::reflect::TypeRef& type, const std::string& path);
  engine::reflect::Value LoadClip(const std::string& path);
  std::string ReadPackageAsset(const std::string& path);  // IOException naming the path
  engine::Texture2D* LoadTexture(const std::string& path);

  SessionOptions options_;
  std::string startScene_;
  std::unordered_map<std::string, engine::Ref<engine::Texture2D>> textures_;
  std::unordered_map<std::string, engine::Ref<engine::Sprite>> sprites_;
  std::unordered_map<std::string, engine::SpriteSheet> sheets_;
  std::unordered_map<std::string, engine::Ref<engine::Font>> fonts_;
  std::unordered_map<std::string, engine::Ref<engine::SdfFontAsset>> sdfFonts_;
  std::unordered_map<std::string, engine::Ref<engine::SkeletonDataAsset>> skeletons_;
  std::unordered_map<std::string, std::shared_ptr<engine::AudioClip>> clips_;
  std::shared_ptr<engine::Package> package_;
  std::unique_ptr<ScriptFolders> scripts_;
  std::unique_ptr<engine::World> world_;
  int resourcesSource_ = 0;
};

}  // namespace reelwick
