/*
 * Boots a game package on a world with a virtual clock and serves the package's assets to it. The
 * constructor registers the classes and makes the world, OpenPackage sets the Application's paths
 * and installs the resource hooks, and LoadStartScene then builds the first scene; it throws if no
 * package is open. Asset references come to LoadAsset, which fills one cache per type, keyed by
 * path, with text assets the exception. Step and Run advance frames, pumping the ads SDK before
 * the world each time.
 */
#include "runtime/GameSession.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/anim/SkeletonDataAsset.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/Resources.h"
#include "engine/assets/SceneFile.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/physics/Physics.h"
#include "engine/platform/AdsSdk.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteSheet.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/SdfFontAsset.h"
#include "host/BootBehaviour.h"
#include "reelwick/Runtime.h"
#include "runtime/ScriptFolders.h"

namespace reelwick {

using namespace engine;

GameSession::GameSession(SessionOptions options) : options_(std::move(options)) {
  // Scene files and scripts reach classes by name only.
  RegisterAllClasses();
  Application::SetPlaying(true);
  Application::SetBatchMode(options_.batchMode);
  // With a virtual clock, time moves by the dt handed to Step or by the driver's FrameTime, not by
  // the wall clock.
  world_ = std::make_unique<World>(World::Clock::Virtual);
  world_->GetOrAddSystem<RenderSystem>().SetTargetSize(options_.width, options_.height);
}

// The order matters. The resolver captures this session, so it is cleared before the members it
// uses go away. The world is reset by hand while the asset caches are still alive, so components
// are destroyed before the textures, sprites and clips they may point to. Preferences are saved
// last, so values set during that teardown are written too.
GameSession::~GameSession() {
  if (resourcesSource_) Resources::RemoveSource(resourcesSource_);
  Resources::SetAssetResolver({});
  world_.reset();
  Preferences::Save();
}

// Strips trailing slashes, then the folder, then everything from the first dot: "games/Foo.zip"
// and "games/Foo/" both give "Foo", and "Foo.1.zip" gives "Foo" as well. A name that starts with a
// dot is kept whole, since cutting it would leave nothing.
static std::string BaseName(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.find('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Where persistent data goes without --data: the user's data folder, or, with no usable
// HOME, a folder under the temporary directory, said in the log rather than made in the
// current folder.
static std::string DefaultDataFolder(const std::string& packagePath) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A non-empty XDG_DATA_HOME is enough by itself, while HOME must also be writable. If creating
  // the folder fails even so, the EngineError is swallowed and control falls through to the
  // temporary directory.
  const bool usable = (xdg && *xdg) || (home && *home && ::access(home, W_OK) == 0);
  if (usable) {
    std::string data = fs::JoinPath(Application::DefaultPersistentDataPath(), BaseName(packagePath));
    try {
      fs::CreateDirectories(data);
      return data;
    } catch (const EngineError&) {
    }
  }
  // The error_code overload keeps a failed lookup of the temporary directory from throwing here. A
  // failure to create the folder below is not caught, as there is no further place to fall back
  // to.
  std::error_code ec;
  std::string data = fs::JoinPath(fs::JoinPath(std::filesystem::temp_directory_path(ec).string(), "reelwick-data"),
                                  BaseName(packagePath));
  fs::CreateDirectories(data);
  Log::Warning("no --data folder and no usable HOME: persistent data goes to '" + data + "'");
  return data;
}

void GameSession::OpenPackage(const std::string& path) {
  package_ = Package::Open(path);
  if (package_->ListAssets().empty())
    throw IOException("'" + path + "' is not a game package: it has no assets/ folder with files in it");
  // Scripts of a package opened earlier are dropped first, so a null scripts_ below means that
  // this package has no source folders and its bundles are to be reported instead.
  scripts_.reset();
  if (package_->isFolder()) {
    auto scripts = std::make_unique<ScriptFolders>(path);
    if (!scripts->empty()) {
      std::string error;
      // A script folder that cannot be packed stops the opening with the packer's message, rather
      // than letting the packed files in the folder run in its place.
      if (!scripts->Pack(error)) throw FormatException("package '" + path + "': " + error);
      // Which scripts run is the first question when an edit seems to have no effect.
      std::string folders, bundles, shadowed;
      for (const std::string& name : scripts->names()) {
        folders += (folders.empty() ? "" : ", ") + name + "/";
        bundles += (bundles.empty() ? "" : ", ") + std::string("assets/android/") + name;
        if (fs::Exists(fs::JoinPath(path, "assets/android/" + name)))
          shadowed += (shadowed.empty() ? "" : ", ") + std::string("assets/android/") + name;
      }
      Log::Info("scripts: from the source folders " + folders + " of '" + path + "', packed in memory as " + bundles +
                (shadowed.empty() ? "" : "; the packed files " + shadowed + " in the folder are not used"));
      scripts_ = std::move(scripts);
    }
  }
  if (!scripts_) {
    std::string bundles;
    // Asset names are relative to assets/. "android/" is 8 characters long, so searching for a
    // slash from index 8 accepts "android/boot" but passes over "android/sub/file".
    for (const std::string& entry : package_->ListAssets())
      if (entry.starts_with("android/") && entry.find('/', 8) == std::string::npos)
        bundles += (bundles.empty() ? "" : ", ") + std::string("assets/") + entry;
    if (!bundles.empty()) Log::Info("scripts: from the bundles " + bundles + " of '" + path + "'");
  }
  Application::SetDataPath(package_->path());
  Application::SetStreamingAssetsPath(package_->assetsAddress());
  std::string data = options_.dataDirectory;
  if (data.empty())
    data = DefaultDataFolder(path);
  else
    fs::CreateDirectories(data);
  Application::SetPersistentDataPath(data);
  // The package's assets/Resources/ folder is the game's built-in resources.
  if (resourcesSource_) Resources::RemoveSource(resourcesSource_);
  // The lambda holds its own shared pointer to the package, so the source can read for as long as
  // it is registered. A request for "ui/Shop" reads "Resources/ui/Shop.prefab.json" under assets/.
  resourcesSource_ = Resources::AddSource([package = package_](std::string_view path) {
    return package->ReadAsset("Resources/" + std::string(path) + ".prefab.json");
  });
  Resources::SetAssetResolver(
      [this](const reflect::TypeRef& type, const std::string& path) { return LoadAsset(type, path); });
}

void GameSession::LoadStartScene() {
  if (!package_) throw InvalidOperationException("no package is open");
  std::string scenePath;
  // When game.json is present it decides alone, and a broken one throws instead of falling back to
  // the search. Without it, exactly one scene must lie at the top of assets/: with
  // "Main.scene.json" and "extra/Side.scene.json", Main is taken because paths with a slash are
  // skipped.
  if (auto manifest = package_->ReadAsset("game.json")) {
    rapidjson::Document doc;
    json::Result parsed = json::Parse(*manifest, doc);
    if (!parsed.ok) throw FormatException("package '" + package_->path() + "': assets/game.json: " + parsed.describe());
    if (!doc.IsObject() || !doc.HasMember("startScene") || !doc["startScene"].IsString())
      throw FormatException("package '" + package_->path() + "': assets/game.json needs a \"startScene\" string");
    scenePath = doc["startScene"].GetString();
  } else {
    for (const std::string& a : package_->ListAssets()) {
      if (a.find('/') != std::string::npos || !a.ends_with(".scene.json")) continue;
      if (!scenePath.empty())
        throw FormatException("package '" + package_->path() + "' has several scenes; name one in assets/game.json");
      scenePath = a;
    }
    if (scenePath.empty())
      throw FormatException(
          "'" + package_->path() +
          "' is not a game package: it has no assets/game.json and no *.scene.json at the top of assets/");
  }
  Log::Info("loading scene '" + scenePath + "'");
  // Kept for WhyScriptsNeverStarted, which names this scene in its messages and returns empty
  // while no start scene has been chosen.
  startScene_ = scenePath;
  LoadAdditive(scenePath);
}

std::vector<SceneObject*> GameSession::LoadAdditive(const std::string& assetPath) {
  if (!package_) throw InvalidOperationException("no package is open");
  std::optional<std::string> text = package_->ReadAsset(assetPath);
  if (!text) throw IOException("package '" + package_->path() + "' has no scene 'assets/" + assetPath + "'");
  // The whole file is parsed before anything is instantiated, so malformed text throws while the
  // running scene is still untouched.
  SceneFile scene = SceneFile::Parse(*text, "assets/" + assetPath);
  return scene.Instantiate(
      world_->activeScene(), nullptr,
      [this](const reflect::TypeRef& type, const std::string& path) { return LoadAsset(type, path); });
}

// A package with scripts whose start scene never runs them is silent: say why.
std::string GameSession::WhyScriptsNeverStarted() const {
  if (!package_ || startScene_.empty()) return {};
  // Scripts count as present if source folders were packed or the package holds a file
  // "android/boot".
  if (!scripts_ && !package_->ReadAsset("android/boot")) return {};  // a package without scripts
  if (BootBehaviour* boot = BootBehaviour::instance; boot && boot->m_editorTest)
    return "the scripts never started: m_editorTest is true on the boot component of '" + boot->name() +
           "' in the start scene 'assets/" + startScene_ + "', so the boot loads nothing; set it to false";
  // Both must be null: if the boot component is gone but the script environment exists, scripts
  // did start and the answer stays empty.
  if (!BootBehaviour::instance && !BootBehaviour::scriptEnv)
    return "the scripts never started: the start scene 'assets/" + startScene_ +
           "' has no BootBehaviour component (is its type name misspelt? the scene loader warns of unknown ones)";
  return {};
}

namespace {

// Keeps the trailing slash, so the result can be joined to a file name directly: "ui/a.png" gives
// "ui/", and "a.png" gives an empty string.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& path) {
  // With no slash, rfind returns npos, and adding 1 wraps it to 0, so the whole path is taken as
  // the name.
  std::string name = path.substr(path.rfind('/') + 1);
  size_t dot = name.find('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool IsFontFile(const std::string& path) { return path.ends_with(".ttf") || path.ends_with(".otf"); }

}  // namespace

// Turns a missing asset into an exception that names it. It uses package_ unchecked, so callers
// must come by way of LoadAsset, which has tested it.
std::string GameSession::ReadPackageAsset(const std::string& path) {
  std::optional<std::string> bytes = package_->ReadAsset(path);
  if (!bytes) throw IOException("no asset 'assets/" + path + "' in package '" + package_->path() + "'");
  return std::move(*bytes);
}

Texture2D* GameSession::LoadTexture(const std::string& path) {
  // Sprites, sheets and skeleton pages all come through here, so a PNG used by several of them is
  // decoded once and shared. If reading or decoding throws, the entry stays empty and the next
  // request tries again.
  auto& texture = textures_[path];
  if (!texture) texture = Texture2D::LoadPng(ReadPackageAsset(path), StemOf(path));
  return texture.get();
}

// Assets are named by their path under assets/, as scene files and Resources.Load give them:
//   *.png                    a texture, or a sprite of the whole texture (pivot in the centre,
//                            one pixel a world unit, named after the file)
//   SHEET.sprites.json#NAME  a sprite of a sheet, trimmed (packed) sprites included
//   *.ttf, *.otf             a font, or a distance-field font asset
//   *.skel.json              skeleton data with its atlas pages beside it
//   *.wav, *.ogg             an audio clip (one that does not decode is logged and silent)
//   any file                 a text asset
// Each is made once per session. A path the class cannot be made from gives nil, which
// scene files and Resources.Load report with the path.
reflect::Value GameSession::LoadAsset(const reflect::TypeRef& type, const std::string& path) {
  const reflect::ClassInfo* cls = type.cls;
  // From here on a wrong suffix gives nil, but a file with the right suffix that is absent throws
  // IOException from ReadPackageAsset.
  if (!cls || !package_) return {};
  if (cls == reflect::classOf<Sprite>()) {
    // For "ui/main.sprites.json#ok" the sheet is "ui/main.sprites.json", its texture is looked up
    // relative to "ui/", and "ok" is the sprite to find. An unknown sprite name gives nil.
    if (size_t hash = path.find('#'); hash != std::string::npos) {
      const std::string sheetPath = path.substr(0, hash);
      auto it = sheets_.find(sheetPath);
      if (it == sheets_.end()) {
        SpriteSheet sheet = SpriteSheet::Parse(ReadPackageAsset(sheetPath), "assets/" + sheetPath);
        sheet.CreateSprites(LoadTexture(FolderOf(sheetPath) + sheet.texturePath()));
        // The sheet enters the cache only after its texture and sprites are made, so a failed load
        // leaves no half-built sheet behind.
        it = sheets_.emplace(sheetPath, std::move(sheet)).first;
      }
      Sprite* sprite = it->second.Find(path.substr(hash + 1));
      return sprite ? reflect::Value(reflect::ObjectValue{sprite}) : reflect::Value();
    }
    if (!path.ends_with(".png")) return {};
    auto& sprite = sprites_[path];
    if (!sprite) {
      Texture2D* t = LoadTexture(path);
      // One pixel a world unit: the 1920 x 1080 design with its half-height of 540.
      sprite = Sprite::Create(t, Rect(0, 0, static_cast<float>(t->width()), static_cast<float>(t->height())),
                              {0.5f, 0.5f}, 1);
      sprite->setName(t->name());
    }
    return reflect::ObjectValue{sprite.get()};
  }
  // A field declared with the base class Texture is served as well, with the same cached
  // Texture2D.
  if (cls == reflect::classOf<Texture2D>() || cls == reflect::classOf<Texture>()) {
    if (!path.ends_with(".png")) return {};
    return reflect::ObjectValue{LoadTexture(path)};
  }
  if (cls == reflect::classOf<Font>()) {
    if (!IsFontFile(path)) return {};
    auto& font = fonts_[path];
    if (!font) font = Font::Load(ReadPackageAsset(path), "assets/" + path);
    return reflect::ObjectValue{font.get()};
  }
  if (cls == reflect::classOf<SdfFontAsset>()) {
    const bool settingsFile = path.ends_with(".sdf.json");
    if (!IsFontFile(path) && !settingsFile) return {};
    auto& font = sdfFonts_[path];
    // A settings file supplies the sampling size, padding and characters and names the real font.
    // A bare font file skips this block and is loaded below without those arguments. Both are
    // cached under the requested path, so one font reached both ways gives two assets.
    if (!font && settingsFile) {
      // Its font file sits beside it; the package refuses paths that leave it.
      SdfFontAsset::Settings s = SdfFontAsset::ParseSettings(ReadPackageAsset(path), "assets/" + path);
      font = SdfFontAsset::Load(ReadPackageAsset(FolderOf(path) + s.font), "assets/" + path, s.samplingPointSize,
                                s.padding, s.characters);
    }
    if (!font) font = SdfFontAsset::Load(ReadPackageAsset(path), "assets/" + path);
    return reflect::ObjectValue{font.get()};
  }
  if (cls == reflect::classOf<SkeletonDataAsset>()) {
    if (!path.ends_with(".skel.json")) return {};
    auto& skeleton = skeletons_[path];
    if (!skeleton) {
      const std::string folder = FolderOf(path);
      // The callback captures locals by reference, so it may be called only while Load is running.
      skeleton = SkeletonDataAsset::Load(ReadPackageAsset(path), "assets/" + path, [&](const std::string& page) {
        // Page textures stay inside the package; the package refuses paths that leave it.
        return LoadTexture(folder + page);
      });
    }
    return reflect::ObjectValue{skeleton.get()};
  }
  if (cls == reflect::classOf<AudioClip>()) {
    if (!path.ends_with(".wav") && !path.ends_with(".ogg")) return {};
    return LoadClip(path);
  }
  if (cls == reflect::classOf<TextAsset>()) {
    // Not cached: each request reads the file again and returns a new record. The name loses only
    // its last extension, so "data/a.b.txt" becomes "a.b", where StemOf would give "a".
    auto text = std::make_shared<TextAsset>();
    std::string name = path.substr(path.rfind('/') + 1);
    text->name = name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
    text->text = ReadPackageAsset(path);
    return reflect::RecordValue{text, cls};
  }
  return {};
}

// WAV or Ogg Vorbis by path under assets/. A clip that does not decode is
// reported once, naming the file, and plays as silence.
reflect::Value GameSession::LoadClip(const std::string& path) {
  auto& clip = clips_[path];
  if (!clip) {
    // Read outside the try block, so a missing file still throws; only a decoding failure turns
    // into silence. The empty clip is cached like a good one, which is why the error is logged
    // once.
    const std::string bytes = ReadPackageAsset(path);
    const std::string stem = StemOf(path);
    try {
      clip = AudioClip::Decode(bytes, stem);
    } catch (const std::exception& e) {
      Log::Error("cannot decode the sound 'assets/" + path + "', playing silence: " + e.what());
      clip = AudioClip::Create(stem, 0, 1, AudioMixer::kRate);
    }
  }
  return reflect::ObjectValue{clip.get()};
}

void GameSession::Step(int frames, double dt) {
  // Leaves the drawing switch as the last SetDrawing or Run set it.
  for (int i = 0; i < frames; ++i) {
    engine::platform::AdsSdk::Pump();
    world_->Step(dt);
  }
}

uint64_t GameSession::Run(FrameDriver& driver) {
  uint64_t frame = 1;
  // Frames count from 1 and BeginFrame is asked before each one. If it refuses frame 4, three
  // frames have run and 3 is returned; if it refuses the first, the result is 0.
  for (; driver.BeginFrame(*this, frame); ++frame) {
    const bool draw = driver.WantsFrame(frame);
    // Set before the step, because the world draws during it; EndFrame gets the same flag and so
    // knows whether there is a new image.
    SetDrawing(draw);
    engine::platform::AdsSdk::Pump();
    world_->Step(driver.FrameTime());
    driver.EndFrame(*this, frame, draw);
  }
  return frame - 1;
}

void GameSession::SetDrawing(bool enabled) { world_->GetOrAddSystem<RenderSystem>().setDrawingEnabled(enabled); }

std::optional<gles::Image> GameSession::LastFrame() { return world_->GetOrAddSystem<RenderSystem>().ReadLastFrame(); }

bool GameSession::Screenshot(const std::string& path) {
  // Renders afresh instead of reusing the last stepped frame, so it also works after frames that
  // were not drawn.
  std::optional<gles::Image> image = world_->GetOrAddSystem<RenderSystem>().RenderToImage();
  if (!image) {
    Log::Error("cannot write '" + path + "': rendering is unavailable");
    return false;
  }
  // A failed write is logged and returned as false, so a bad path does not end the session.
  try {
    gles::Image::PngOptions png;
    png.alpha = options_.alpha;
    image->SavePng(path, png);
  } catch (const std::exception& e) {
    Log::Error("cannot write '" + path + "': " + e.what());
    return false;
  }
  return true;
}

}  // namespace reelwick
