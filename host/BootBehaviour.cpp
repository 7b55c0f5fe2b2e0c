/*
 * Takes the game from engine start to running Lua. Start creates the shared script environment and
 * launches the LoadBoot routine, which picks a cached or packaged boot bundle, stores it under
 * "boot", then decodes and runs its Boot script. The scripts are expected to store a "luacode"
 * bundle and call LoadLuaAndScene, which serves their modules from that bundle and calls
 * Main.init. The bundle map and the static environment tie these steps together, and the
 * registration at the end exposes them to Lua.
 */
#include "host/BootBehaviour.h"

#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/net/CachedBundleRequest.h"
#include "host/DelegateField.h"
#include "host/Rc4Helper.h"
#include "script/JsonModule.h"
#include "script/LuaRoutine.h"

using namespace engine;

namespace {

// Built on first use, so it is ready whichever static initialiser or registration asks first. The
// boot load, script downloads and the bundlePublicKey property share this one string.
std::string& publicKey() {
  static std::string key;
  return key;
}

// A load that has finished by the time it is handed out; the boot routine still
// waits on it, so its steps keep their order whatever the source.
class BundleLoad : public AsyncOperation {
 public:
  // Stays null when the load failed; LoadBoot then falls back to the packaged bundle.
  std::shared_ptr<AssetBundle> bundle;
};

// Does its work before returning. Exceptions are logged and turned into a null bundle, so a bad
// cache entry cannot end the boot routine.
std::shared_ptr<BundleLoad> LoadFromCache(const std::string& url, int64_t version) {
  auto load = std::make_shared<BundleLoad>();
  try {
    BundleCache cache({BundleCache::RootFor(Application::persistentDataPath()), publicKey()});
    load->bundle = cache.LoadBundle(url, version);  // null when the signature fails: logged there
  } catch (const std::exception& e) {
    Log::Error(std::string("boot: the cached bundle of '") + url + "' cannot be used: " + e.what());
  }
  // Reached after a failure too, because LoadBoot awaits this operation either way.
  load->Complete();
  return load;
}

}  // namespace

// When parsing throws, the previous key stays in place.
void BootBehaviour::SetBundlePublicKey(std::string key) {
  if (!key.empty()) Ed25519::ParsePublicKey(key);  // FormatException before a bad key is kept
  publicKey() = std::move(key);
}
const std::string& BootBehaviour::BundlePublicKey() { return publicKey(); }

// A later component's Awake may have taken over the pointer; destroying an older one must not
// clear it.
BootBehaviour::~BootBehaviour() {
  if (instance == this) instance = nullptr;
}

void BootBehaviour::Awake() {
  instance = this;
  Application::SetTargetFrameRate(60);
}

// The environment and its JSON module come before the routine, since LoadBoot ends by running a
// script in them.
void BootBehaviour::Start() {
  Log::Info("开始加载场景");
  scriptEnv = std::make_shared<script::Environment>();
  scriptEnv->AddBuiltin("rapidjson", &script::OpenJsonModule);
  World::current()->StartRoutine(this, LoadBoot());
}

// Uses find, not operator[], so asking for an unknown key gives null without adding an entry.
std::shared_ptr<AssetBundle> BootBehaviour::GetAssetBundle(const std::string& key) const {
  auto it = m_assetBundleDict.find(key);
  return it == m_assetBundleDict.end() ? nullptr : it->second;
}

// Replaces what the key held. The module loader looks up "luacode" on each request, so later
// requires read the new bundle.
void BootBehaviour::SetAssetBundle(const std::string& key, std::shared_ptr<AssetBundle> bundle) {
  m_assetBundleDict[key] = std::move(bundle);
}

// Joins text without checking that the file exists: "boot" gives the streaming assets path plus
// "/android/boot".
std::string BootBehaviour::GetStreamingAssetsPath(const std::string& relativePath) const {
  return Application::streamingAssetsPath() + "/android/" + relativePath;
}

// Runs as a coroutine, suspending while a bundle loads. Each early co_return ends the boot with a
// log entry and no script run. m_editorTest starts out true, so a scene has to clear it to boot.
Routine BootBehaviour::LoadBoot() {
  if (m_editorTest) {
    Log::Info("boot skipped: m_editorTest is true on '" + name() +
              "', so nothing is loaded; a scene that is to boot sets it to false");
    co_return;
  }
  std::shared_ptr<AssetBundle> bundle;

  // URL and version together identify a cache entry, so both must be stored. With a packaged
  // version of 1, a stored 1 fails the comparison below and boots the package, while a stored 2 is
  // used if it is cached.
  if (Preferences::HasKey("bootUrl") && Preferences::HasKey("bootVersion")) {
    std::string url = Preferences::GetString("bootUrl");
    int32_t version = Preferences::GetInt("bootVersion");
    BundleCache cache({BundleCache::RootFor(Application::persistentDataPath()), publicKey()});
    // Only what is cached: a newer version is the scripts' to download.
    if (version > m_bootVersionInStreamingAsset && cache.IsVersionCached(url, version)) {
      auto load = LoadFromCache(url, version);
      co_await load;
      bundle = load->bundle;
    }
  }

  // Covers missing preferences, a version that is not newer, an uncached one and a failed cache
  // load alike.
  if (!bundle) {
    std::string path = GetStreamingAssetsPath("boot");
    auto request = AssetBundle::LoadFromFileAsync(path);
    co_await request;
    bundle = request->assetBundle();
    if (!bundle) {
      Log::Error("boot: the packaged boot bundle '" + path + "' cannot be opened: " + request->error());
      co_return;
    }
  }
  // Stored before the script runs, so that Boot can already fetch it by key; the map also keeps
  // the bundle alive after this routine ends.
  SetAssetBundle("boot", bundle);

  std::optional<TextAsset> boot = bundle->LoadTextAsset("Assets/Boot/Boot.lua.txt");
  if (!boot) {
    Log::Error("boot: the bundle '" + bundle->source() + "' has no asset 'Assets/Boot/Boot.lua.txt'");
    co_return;
  }
  scriptEnv->DoChunk(Rc4Helper::DecodeRC4(boot->text), "Boot");
}

// Called from the scripts once "luacode" is stored. The loader must be in place before the
// require, and Main must be complete before init is called.
void BootBehaviour::LoadLuaAndScene() {
  if (!scriptEnv) throw InvalidOperationException("LoadLuaAndScene before the script environment exists");
  if (loadedLuaAndSceneIn_.lock() == scriptEnv) throw InvalidOperationException("LoadLuaAndScene runs once per process");
  // Marked before the work starts, so a call that throws further down still counts as the one run
  // for this environment.
  loadedLuaAndSceneIn_ = scriptEnv;
  // Names map to bundle paths: "Lua.Main" is Assets/LuaCode/Lua/Main.lua.txt.
  auto entryOf = [](std::string_view name) {
    std::string path = "Assets/LuaCode/";
    for (char c : name) path += c == '.' ? '/' : c;
    return path + ".lua.txt";
  };
  // Explains a failed require, telling a bundle that was never stored from one that lacks the
  // entry.
  auto describeMiss = [this, entryOf](std::string_view name) {
    std::shared_ptr<AssetBundle> code = GetAssetBundle("luacode");
    if (!code)
      return "no bundle stored under \"luacode\" (the boot script stores it with SetAssetBundle) to look for '" +
             entryOf(name) + "' in";
    return "no entry '" + entryOf(name) + "' in the \"luacode\" bundle '" + code->source() + "'";
  };
  scriptEnv->AddLoader([this, entryOf](std::string_view name) -> std::optional<script::ModuleSource> {
    const std::string path = entryOf(name);
    std::shared_ptr<AssetBundle> code = GetAssetBundle("luacode");
    // An empty result means this loader has no such module; it is not raised as an error here.
    if (!code) return std::nullopt;
    std::optional<TextAsset> asset = code->LoadTextAsset(path);
    if (!asset) return std::nullopt;
    return script::ModuleSource{Rc4Helper::DecodeRC4(asset->text), std::string(name)};
  }, describeMiss);
  scriptEnv->DoString("require 'Lua.Main'", "MainLuaBehaviour");
  std::optional<script::LuaTable> main = scriptEnv->Get<script::LuaTable>("Main");
  if (!main) throw InvalidOperationException("LoadLuaAndScene: the scripts define no global table 'Main'");
  // Set ahead of init, so scripts reached from init can already read m_mainTable.
  m_mainTable = *main;
  auto init = m_mainTable.GetMethod<void()>("init");
  if (!init) throw InvalidOperationException("LoadLuaAndScene: the scripts define no function 'Main.init'");
  // Optional, unlike init: when absent the delegate is empty and pauses are ignored.
  m_luaMainOnApplicationPause = m_mainTable.GetMethod<void(bool)>("onApplicationPause");
  // Looked up by registered name, so a build without one of these classes logs a warning and
  // carries on. They are attached before init runs.
  for (const char* name : {"AdManager", "MainThreadDispatcher"}) {
    const reflect::ClassInfo* cls = reflect::Registry::instance().findClass(name);
    if (cls) sceneObject()->AddComponent(*cls);
    else Log::Warning(std::string("LoadLuaAndScene: no ") + name + " in this build");
  }
  init();
}

// Pauses that arrive before LoadLuaAndScene has filled the delegate are dropped.
void BootBehaviour::OnApplicationPause(bool paused) {
  if (m_luaMainOnApplicationPause) m_luaMainOnApplicationPause(paused);
}

using namespace engine::reflect;

REELWICK_REFLECT(BootBehaviour) {
  Class<CachedBundleRequest>("Engine.CachedBundleRequest",
                             "A versioned bundle from the signed cache or downloaded into it")
      .base<AsyncOperation>()
      .staticMethod(
          "LoadFromCacheOrDownload",
          [](const std::string& url, int64_t version) {
            // The cache settings are put together per call, so a key set earlier by the scripts is
            // the one used.
            return CachedBundleRequest::LoadFromCacheOrDownload(
                url, version, {BundleCache::RootFor(Application::persistentDataPath()), publicKey()});
          },
          "Loads (url, version) from the cache, downloading the bundle and url .. '.sig' when missing")
      .names({"url", "version"})
      .readonly("assetBundle", &CachedBundleRequest::assetBundle, "The bundle, nil until done or on failure")
      .readonly("error", &CachedBundleRequest::error, "Why the load failed")
      .readonly("fromCache", &CachedBundleRequest::fromCache, "True when no download was needed");
  Class<script::Environment>("Engine.ScriptEnvironment", "The Lua environment the game's scripts run in")
      .method("DoString",
              [](script::Environment& env, const std::string& code, const std::string& chunk) {
                env.DoString(code, chunk);
              },
              "Runs a chunk of script text", {Value("=(string)")})
      .names({"code", "chunkName"});
  // Assigning bundlePublicKey goes through SetBundlePublicKey, so script values get the same
  // format check as native ones.
  Class<BootBehaviour>("BootBehaviour", "The game's entry point: boots the scripts")
      .base<Behaviour>()
      .staticProperty(
          "instance", [] { return BootBehaviour::instance; }, [](BootBehaviour* b) { BootBehaviour::instance = b; },
          "The one boot component")
      .staticField("scriptEnv", &BootBehaviour::scriptEnv, "The script environment, once created")
      .staticProperty(
          "bundlePublicKey", [] { return publicKey(); },
          [](const std::string& key) { BootBehaviour::SetBundlePublicKey(key); },
          "The publisher's public key the bundle cache checks signatures with")
      .field("m_bootVersionInStreamingAsset", &BootBehaviour::m_bootVersionInStreamingAsset,
             "Version of the boot bundle packaged with the application")
      .field("m_nThemeTestType", &BootBehaviour::m_nThemeTestType, "Setting for the scripts")
      .field("m_editorTest", &BootBehaviour::m_editorTest, "When true the boot loads nothing")
      .field("m_giveMangDepots", &BootBehaviour::m_giveMangDepots, "Setting for the scripts")
      .field("m_googleServiceAvailable", &BootBehaviour::m_googleServiceAvailable, "Setting for the scripts")
      .method("GetAssetBundle", &BootBehaviour::GetAssetBundle, "The bundle stored under a key, or nil")
      .names({"key"})
      .method("SetAssetBundle", &BootBehaviour::SetAssetBundle, "Stores a bundle under a key")
      .names({"key", "bundle"})
      .method("LoadLuaAndScene", &BootBehaviour::LoadLuaAndScene, "Runs the main script and calls Main.init")
      .field("m_mainTable", &BootBehaviour::m_mainTable, "The scripts' Main table, once the main script has run")
      .field("m_assetBundleDict", &BootBehaviour::m_assetBundleDict, "Loaded asset bundles by key")
      .method("GetStreamingAssetsPath", &BootBehaviour::GetStreamingAssetsPath,
              "The packaged assets' root, \"/android/\" and a relative path")
      .names({"relativePath"})
      .method(
          "LoadBoot", [](BootBehaviour& b) { return script::PendingRoutine::Of(&b, b.LoadBoot()); },
          "The boot routine, to start with StartCoroutine");
  // Reopens the class registered just above, because DelegateField takes a named Class object to
  // add its property to.
  Class<BootBehaviour> boot = Class<BootBehaviour>::Extend();
  host_detail::DelegateField(
      boot, "m_luaMainOnApplicationPause", &BootBehaviour::m_luaMainOnApplicationPause,
      [](BootBehaviour& b) -> const script::LuaTable& { return b.m_mainTable; },
      "Main.onApplicationPause, called with Main first on each pause and resume; nil when absent");
}
