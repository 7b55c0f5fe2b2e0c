/*
 * Runs a game world on a virtual clock, from opening its package to stepping it and saving frames.
 * The order of calls is OpenPackage, LoadStartScene, then Step or Run. OpenPackage connects the
 * package to the engine's resource loading, and LoadAsset answers both those loads and the
 * references in the start scene. It keeps one cache per kind of asset, keyed by path, so that
 * repeated requests share an object. The resolver it registers points back to this session, so the
 * destructor clears it.
 */
#include "tools/reelwick/GameSession.h"

#include <rapidjson/document.h>

#include "engine/anim/SkeletonDataAsset.h"
#include "engine/assets/Resources.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/assets/SceneFile.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "tools/reelwick/ScriptFolders.h"

namespace reelwick {

using namespace engine;

GameSession::GameSession(SessionOptions options) : options_(std::move(options)) {
  Application::SetPlaying(true);
  world_ = std::make_unique<World>(World::Clock::Virtual);
  world_->GetOrAddSystem<RenderSystem>().SetTargetSize(options_.width, options_.height);
}

GameSession::~GameSession() {
  // The source and the resolver lead into this session's package and caches, so both are withdrawn
  // before anything is destroyed. Preferences are saved last, so that values stored while the
  // world is torn down are kept too.
  if (resourcesSource_) Resources::RemoveSource(resourcesSource_);
  Resources::SetAssetResolver({});
  world_.reset();
  Preferences::Save();
}

// Takes the last path component up to its first dot: "games/demo.v2.zip/" gives "demo". A name
// that starts with a dot is kept whole, as cutting there would leave nothing.
static std::string BaseName(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.find('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void GameSession::OpenPackage(const std::string& path) {
  package_ = Package::Open(path);
  // Scripts packed for an earlier package must not outlive it, and a zip or a folder without
  // script folders sets no new ones.
  scripts_.reset();
  if (package_->isFolder()) {
    auto scripts = std::make_unique<ScriptFolders>(path);
    if (!scripts->empty()) {
      std::string error;
      // Failing here comes before the paths, source and resolver are changed, although package_
      // already refers to the new package.
      if (!scripts->Pack(error)) throw FormatException("package '" + path + "': " + error);
      scripts_ = std::move(scripts);
    }
  }
  Application::SetDataPath(package_->path());
  Application::SetStreamingAssetsPath(package_->assetsAddress());
  // A directory from the options wins. Otherwise the base name picks the folder, so demo.zip and
  // an unpacked demo/ share their saved data.
  std::string data = options_.dataDirectory;
  if (data.empty()) data = fs::JoinPath(Application::DefaultPersistentDataPath(), BaseName(path));
  fs::CreateDirectories(data);
  Application::SetPersistentDataPath(data);
  // The package's assets/Resources/ folder is the game's built-in resources.
  if (resourcesSource_) Resources::RemoveSource(resourcesSource_);
  // The lambda holds its own copy of package_, so it does not depend on this session's member. A
  // request for "UI/Panel" reads "Resources/UI/Panel.prefab.json".
  resourcesSource_ = Resources::AddSource([package = package_](std::string_view path) {
    return package->ReadAsset("Resources/" + std::string(path) + ".prefab.json");
  });
  Resources::SetAssetResolver(
      [this](const reflect::TypeRef& type, const std::string& path) { return LoadAsset(type, path); });
}

void GameSession::LoadStartScene() {
  if (!package_) throw InvalidOperationException("no package is open");
  std::string scenePath;
  if (auto manifest = package_->ReadAsset("game.json")) {
    rapidjson::Document doc;
    doc.Parse(manifest->data(), manifest->size());
    // The order matters: HasMember may be asked only of an object, and the member must exist
    // before its type is tested.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("startScene") || !doc["startScene"].IsString())
      throw FormatException("package '" + package_->path() + "': assets/game.json needs a \"startScene\" string");
    scenePath = doc["startScene"].GetString();
  } else {
    for (const std::string& a : package_->ListAssets()) {
      // Only scenes directly under assets/ are candidates: "Boot.scene.json" counts,
      // "levels/One.scene.json" does not. A second candidate is an error, so the choice never
      // depends on listing order.
      if (a.find('/') != std::string::npos || !a.ends_with(".scene.json")) continue;
      if (!scenePath.empty())
        throw FormatException("package '" + package_->path() + "' has several scenes; name one in assets/game.json");
      scenePath = a;
    }
    if (scenePath.empty()) throw FormatException("package '" + package_->path() + "' has no start scene");
  }
  std::optional<std::string> text = package_->ReadAsset(scenePath);
  if (!text) throw IOException("package '" + package_->path() + "' has no scene 'assets/" + scenePath + "'");
  SceneFile scene = SceneFile::Parse(*text, "assets/" + scenePath);
  Log::Info("loading scene '" + scenePath + "'");
  scene.Instantiate(world_->activeScene(), nullptr,
                    [this](const reflect::TypeRef& type, const std::string& path) { return LoadAsset(type, path); });
}

// Scene files name textures and sprites by their path under assets/; a PNG serves as
// either, a sprite being the whole texture, pivot in the centre, named after the file.
reflect::Value GameSession::LoadAsset(const reflect::TypeRef& type, const std::string& path) {
  if (type.cls == reflect::classOf<AudioClip>()) return LoadClip(path);
  if (type.cls == reflect::classOf<SkeletonDataAsset>()) return LoadSkeleton(path);
  const bool wantsSprite = type.cls == reflect::classOf<Sprite>();
  // An empty value is the answer for a type or file ending not handled here; nothing is logged.
  if (!wantsSprite && type.cls != reflect::classOf<Texture2D>() && type.cls != reflect::classOf<Texture>()) return {};
  if (!path.ends_with(".png")) return {};
  // The lookup creates an empty slot. If the file is missing the slot stays empty, and the next
  // request tries to read it again.
  auto& texture = textures_[path];
  if (!texture) {
    std::optional<std::string> bytes = package_->ReadAsset(path);
    if (!bytes) return {};
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken.
    // "Art/star.png" becomes "star.png" and then "star".
    std::string stem = path.substr(path.rfind('/') + 1);
    stem = stem.substr(0, stem.size() - 4);
    texture = Texture2D::LoadPng(*bytes, stem);
  }
  if (!wantsSprite) return reflect::ObjectValue{texture.get()};
  auto& sprite = sprites_[path];
  if (!sprite) {
    Texture2D* t = texture.get();
    // One pixel a world unit: the 1920 x 1080 design with its half-height of 540.
    sprite = Sprite::Create(t, Rect(0, 0, static_cast<float>(t->width()), static_cast<float>(t->height())), {0.5f, 0.5f}, 1);
    sprite->setName(t->name());
  }
  return reflect::ObjectValue{sprite.get()};
}

// A skeleton file (.skel.json) by path under assets/, its page textures beside it.
// A file that does not load is reported, naming it, and leaves the member empty.
reflect::Value GameSession::LoadSkeleton(const std::string& path) {
  if (!path.ends_with(".skel.json")) return {};
  auto& skeleton = skeletons_[path];
  if (!skeleton) {
    std::optional<std::string> bytes = package_->ReadAsset(path);
    if (!bytes) return {};
    // The trailing slash is kept so that a page name can be appended: "hero/a.skel.json" gives
    // "hero/", and page "a.png" is loaded as "hero/a.png".
    const std::string folder = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    try {
      reflect::TypeRef textureType;
      textureType.kind = reflect::TypeKind::Object;
      textureType.cls = reflect::classOf<Texture2D>();
      // Pages go through LoadAsset and so share the texture cache with scenes and scripts; a page
      // that cannot be found reaches the loader as null. If Load throws, the slot stays empty and
      // a later request tries again.
      skeleton = SkeletonDataAsset::Load(*bytes, "assets/" + path, [&](const std::string& page) -> Texture2D* {
        reflect::Value v = LoadAsset(textureType, folder + page);
        const auto* object = v.tryAs<reflect::ObjectValue>();
        return object ? static_cast<Texture2D*>(object->object) : nullptr;
      });
    } catch (const std::exception& e) {
      Log::Error(std::string("cannot load the skeleton: ") + e.what());
      return {};
    }
  }
  return reflect::ObjectValue{skeleton.get()};
}

// WAV or Ogg Vorbis by path under assets/. A clip that does not decode is
// reported once, naming the file, and plays as silence.
reflect::Value GameSession::LoadClip(const std::string& path) {
  auto& clip = clips_[path];
  if (!clip) {
    std::optional<std::string> bytes = package_->ReadAsset(path);
    if (!bytes) return {};
    std::string stem = path.substr(path.rfind('/') + 1);
    // The name ends at the first dot, unlike a texture's, which loses only ".png": "hit.v2.wav" is
    // named "hit".
    stem = stem.substr(0, stem.find('.'));
    try {
      clip = AudioClip::Decode(*bytes, stem);
    } catch (const std::exception& e) {
      Log::Error("cannot decode the sound 'assets/" + path + "', playing silence: " + e.what());
      // The silent clip goes into the cache, which is why the error is logged once for a path. A
      // missing file returns earlier and is not cached.
      clip = AudioClip::Create(stem, 0, 1, AudioMixer::kRate);
    }
  }
  return reflect::ObjectValue{clip.get()};
}

void GameSession::Step(int frames, double dt) {
  for (int i = 0; i < frames; ++i) world_->Step(dt);
}

// Frames are numbered from 1, and the one BeginFrame refuses is not counted: a refusal at frame 4
// returns 3.
uint64_t GameSession::Run(FrameDriver& driver) {
  uint64_t frame = 1;
  for (; driver.BeginFrame(*this, frame); ++frame) {
    const bool draw = driver.WantsFrame(frame);
    // Set before the step it applies to. The last choice stays in force after Run returns, and
    // Step does not change it.
    SetDrawing(draw);
    world_->Step(driver.FrameTime());
    driver.EndFrame(*this, frame, draw);
  }
  return frame - 1;
}

void GameSession::SetDrawing(bool enabled) { world_->GetOrAddSystem<RenderSystem>().setDrawingEnabled(enabled); }

bool GameSession::SaveLastFrame(const std::string& path) {
  // Having no frame and failing to write the PNG both end in a log line and false, so the caller
  // needs no handler for SavePng's exceptions.
  std::optional<gles::Image> frame = world_->GetOrAddSystem<RenderSystem>().ReadLastFrame();
  if (!frame) {
    Log::Error("cannot write '" + path + "': no frame was drawn (rendering is unavailable)");
    return false;
  }
  try {
    frame->SavePng(path);
  } catch (const std::exception& e) {
    Log::Error("cannot write '" + path + "': " + e.what());
    return false;
  }
  return true;
}

bool GameSession::Screenshot(const std::string& path) { return world_->GetOrAddSystem<RenderSystem>().SaveFrame(path); }

}  // namespace reelwick
