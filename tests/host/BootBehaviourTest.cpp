// The boot sequence end to end: a package folder with enciphered boot and script bundles.
#include <gtest/gtest.h>

#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/core/World.h"
#include "host/BootBehaviour.h"
#include "host/Rc4Helper.h"

namespace {
using namespace engine;

// Builds a bundle in memory: a zip whose entries hold script text enciphered to hex with the
// script key in force at the time of the call. Entry paths stay readable, so an asset can still be
// looked up by name.
std::string Bundle(const std::vector<std::pair<std::string, std::string>>& scripts) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto& [path, code] : scripts) entries.emplace_back(path, Rc4Helper::EncodeRC4(code));
  return ZipArchive::Write(entries);
}

// bootRan counts rather than flags, so a second run would show as 2. The luacode bundle has to be
// stored before LoadLuaAndScene, because that call looks for Lua.Main in it.
const char* kBoot = R"(
  bootRan = (bootRan or 0) + 1
  bootFrom = "packaged"
  local boot = BootBehaviour.instance
  boot:SetAssetBundle("luacode", Engine.AssetBundle.LoadFromFile(Engine.Application.streamingAssetsPath .. "/android/luacode"))
  boot:LoadLuaAndScene()
)";

// The dots in a module name become folders: "a.b.c" is read from Assets/LuaCode/a/b/c.lua.txt and
// "a" from Assets/LuaCode/a.lua.txt, which gives modules = "abc,a". inited is true only when init
// receives Main itself as its first argument.
const char* kMain = R"(
  Main = {}
  ADHandler = {}
  pauseLog = ""
  local deep = require "a.b.c"
  local flat = require "a"
  modules = deep .. "," .. flat
  function Main.init(self) inited = (self == Main) initCount = (initCount or 0) + 1 end
  function Main.onApplicationPause(self, paused) pauseLog = pauseLog .. tostring(paused) .. "," end
)";

class BootTest : public ::testing::Test {
 public:
  // Case tables call SetUp again for a fresh package; the folder made before goes first.
  void SetUp() override {
    if (!dir_.empty()) fs::Remove(dir_);
    dir_ = fs::MakeTempDirectory("boot_test_");
    // The jar form is what Android gives for assets inside a package, but pkg is a plain folder
    // here. The part after "!" has to agree with the pkg/assets/android folder that WritePackaged
    // fills.
    Application::SetStreamingAssetsPath("jar:file://" + fs::JoinPath(dir_, "pkg") + "!/assets");
    Application::SetPersistentDataPath(fs::JoinPath(dir_, "data"));
    // Values such as bootUrl and bootVersion must not carry over from one case to the next, since
    // they decide which boot bundle is loaded.
    Preferences::Unload();
    BootBehaviour::SetBundlePublicKey("");
    WritePackaged("boot", Bundle({{"Assets/Boot/Boot.lua.txt", kBoot}}));
    WritePackaged("luacode", Bundle({{"Assets/LuaCode/Lua/Main.lua.txt", kMain},
                                     {"Assets/LuaCode/a/b/c.lua.txt", "return 'abc'"},
                                     {"Assets/LuaCode/a.lua.txt", "return 'a'"}}));
  }
  // The world goes before the shared script environment, so components destroyed with it can still
  // reach their script tables. The case tables call this themselves and gtest calls it once more
  // at the end, so each step has to bear being repeated.
  void TearDown() override {
    world_.reset();
    BootBehaviour::scriptEnv.reset();
    Preferences::Unload();
    fs::Remove(dir_);
  }
  // Writing a name again replaces the bundle SetUp put there, which is how a case swaps one good
  // bundle for a faulty one.
  void WritePackaged(const std::string& name, const std::string& bytes) {
    fs::WriteFileAtomic(fs::JoinPath(dir_, "pkg/assets/android/" + name), bytes);
  }
  // Clears m_editorTest between AddComponent and the first Step; left true, the boot would be
  // skipped. The returned component belongs to world_, so the pointer is good only until TearDown
  // or the next Boot.
  BootBehaviour* Boot(int frames = 3) {
    world_ = std::make_unique<World>();
    auto* boot = SceneObject::Create("Boot")->AddComponent<BootBehaviour>();
    boot->m_editorTest = false;
    for (int i = 0; i < frames; ++i) world_->Step(1.0 / 60);
    return boot;
  }
  template <class T>
  std::optional<T> Global(const char* path) {
    // Gives nullopt while there is no environment instead of dereferencing null, so a test may ask
    // for a global before a script has run.
    return BootBehaviour::scriptEnv ? BootBehaviour::scriptEnv->Get<T>(path) : std::nullopt;
  }
  std::string dir_;
  std::unique_ptr<World> world_;
};

TEST_F(BootTest, BootsThePackagedBundleAndHandsOverToMain) {
  ScopedLogCapture log;
  BootBehaviour* boot = Boot();
  EXPECT_TRUE(log->contains("开始加载场景", LogLevel::Info));
  // The last captured line is printed on failure; the empty check is needed because back() on an
  // empty list is undefined.
  EXPECT_EQ(log->count(LogLevel::Error), 0u) << (log->lines().empty() ? "" : log->lines().back().text);
  EXPECT_EQ(BootBehaviour::instance, boot);
  EXPECT_EQ(Application::targetFrameRate(), 60);
  EXPECT_EQ(Global<int>("bootRan"), 1);
  EXPECT_EQ(Global<bool>("inited"), true);
  EXPECT_EQ(Global<std::string>("modules"), "abc,a");
  EXPECT_NE(boot->GetAssetBundle("boot"), nullptr);
  EXPECT_EQ(boot->GetAssetBundle("never stored"), nullptr);

  world_->SetApplicationPause(true);
  world_->SetApplicationPause(false);
  // Main has to be passed as self: without it the flag would land in self and paused would be
  // logged as nil.
  EXPECT_EQ(Global<std::string>("pauseLog"), "true,false,");

  // Once per process: another boot component sharing the environment cannot run it again.
  auto* second = SceneObject::Create("Boot again")->AddComponent<BootBehaviour>();
  EXPECT_THROW(second->LoadLuaAndScene(), InvalidOperationException);
  // Still 1, so the refusal comes before Main.init is called a second time.
  EXPECT_EQ(Global<int>("initCount"), 1);
}

TEST_F(BootTest, EditorTestLoadsNothingAndAPauseBeforeMainDoesNothing) {
  // Built by hand because Boot() would clear m_editorTest, and this test needs the component as it
  // is created.
  world_ = std::make_unique<World>();
  ScopedLogCapture log;
  auto* boot = SceneObject::Create("Boot")->AddComponent<BootBehaviour>();
  world_->Step(1.0 / 60);
  // A second frame, so that a message repeated on each frame would raise the Info count above 2.
  world_->Step(1.0 / 60);
  world_->SetApplicationPause(true);  // Main is not there yet: nothing to call
  EXPECT_EQ(Global<int>("bootRan"), std::nullopt);
  EXPECT_EQ(boot->GetAssetBundle("boot"), nullptr);
  // Said once, so a scene left in editor-test mode does not boot in silence.
  EXPECT_EQ(log->count(LogLevel::Info), 2u);  // the scene-loading line, then the skip
  EXPECT_TRUE(log->contains("boot skipped: m_editorTest is true on 'Boot'", LogLevel::Info));
}

TEST_F(BootTest, FailuresEndTheBootWithAnError) {
  // arrange runs after SetUp has written a working package, so a case differs from a good boot by
  // its one fault. message is a fragment to be found in an Error line.
  struct Case {
    const char* what;
    std::function<void(BootTest&)> arrange;
    const char* message;
  } cases[] = {
      {"no boot script", [](BootTest& t) { t.WritePackaged("boot", Bundle({{"Assets/Other.lua.txt", "x = 1"}})); },
       "has no asset 'Assets/Boot/Boot.lua.txt'"},
      {"not a bundle", [](BootTest& t) { t.WritePackaged("boot", "this is not a zip"); }, "cannot be opened"},
      {"no Main.init",
       [](BootTest& t) {
         // The module is found and runs, so what fails is the lookup of the function and not the
         // require.
         t.WritePackaged("luacode", Bundle({{"Assets/LuaCode/Lua/Main.lua.txt", "Main = {} ADHandler = {}"}}));
       },
       "no function 'Main.init'"},
      {"no luacode bundle",
       [](BootTest& t) {
         // The luacode file is still in the package folder; it goes unused because this boot
         // script never stores it with SetAssetBundle.
         t.WritePackaged("boot", Bundle({{"Assets/Boot/Boot.lua.txt", "BootBehaviour.instance:LoadLuaAndScene()"}}));
       },
       "module 'Lua.Main' not found:\n\tno bundle stored under \"luacode\" (the boot script stores it with "
       "SetAssetBundle) to look for 'Assets/LuaCode/Lua/Main.lua.txt' in\n"},
      // The bundle entry looked for comes first, before Lua's own search paths.
      {"no main module in the bundle",
       [](BootTest& t) { t.WritePackaged("luacode", Bundle({{"Assets/LuaCode/Lua/Other.lua.txt", "x = 1"}})); },
       "module 'Lua.Main' not found:\n\tno entry 'Assets/LuaCode/Lua/Main.lua.txt' in the \"luacode\" bundle '"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange(*this);
    ScopedLogCapture log;
    Boot();
    EXPECT_TRUE(log->contains(c.message, LogLevel::Error)) << (log->lines().empty() ? "" : log->lines().back().text);
    // Compared with true rather than false, because the global is absent, not false, when Main
    // never ran.
    EXPECT_NE(Global<bool>("inited"), true);
    TearDown();
  }
}

// A newer boot bundle recorded in the preferences and held in the signed cache.
class CachedBootTest : public BootTest {
 protected:
  // Puts a validly signed entry into the cache first and damages the file on disk afterwards, so
  // the fault is met when the boot reads the entry and not by Put.
  void Cache(int version, bool tamper, bool badSignature) {
    auto keys = Ed25519::Generate();
    BootBehaviour::SetBundlePublicKey(keys.publicKey);
    // The added line runs once LoadLuaAndScene has returned and overwrites the "packaged" set at
    // the top of kBoot.
    std::string bytes = Bundle({{"Assets/Boot/Boot.lua.txt", std::string(kBoot) + "\nbootFrom = 'cache'"}});
    std::string signature = BundleCache::SignManifest(keys.privateKey, BundleCache::ManifestOf(url_, version, bytes));
    BundleCache cache({BundleCache::RootFor(Application::persistentDataPath()), keys.publicKey});
    ASSERT_TRUE(cache.Put(url_, version, bytes, signature));
    if (badSignature) {
      // The manifest is the right one and the bytes are intact; only the signing key differs from
      // the public key set above.
      std::string other = BundleCache::SignManifest(Ed25519::Generate().privateKey,
                                                    BundleCache::ManifestOf(url_, version, bytes));
      fs::WriteFileAtomic(cache.BundlePath(url_, version), BundleCache::PackEntry(other, bytes));
    }
    if (tamper) {
      // Flips a single bit in the middle of the bundle while keeping the signature made for the
      // old bytes.
      bytes[bytes.size() / 2] ^= 0x20;
      fs::WriteFileAtomic(cache.BundlePath(url_, version), BundleCache::PackEntry(signature, bytes));
    }
  }
  std::string url_ = "https://cdn.example/boot";
};

TEST_F(CachedBootTest, ChoosesBetweenTheCacheAndThePackagedBundle) {
  // url and version say which preferences get written, recorded is the value for bootVersion, and
  // cached is the version put in the cache. With 3 recorded and 2 cached there is no entry for 3,
  // so the packaged bundle is used; with 1 and 1 the entry exists but is not newer.
  struct Case {
    const char* what;
    bool url, version;
    int recorded, cached;
    bool tamper, badSignature;
    const char* from;
  } cases[] = {
      {"newer and cached", true, true, 2, 2, false, false, "cache"},
      {"only the url recorded", true, false, 2, 2, false, false, "packaged"},
      {"only the version recorded", false, true, 2, 2, false, false, "packaged"},
      {"equal version", true, true, 1, 1, false, false, "packaged"},
      {"newer, not cached", true, true, 3, 2, false, false, "packaged"},
      {"tampered bundle", true, true, 2, 2, true, false, "packaged"},
      {"signature of another key", true, true, 2, 2, false, true, "packaged"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Cache(c.cached, c.tamper, c.badSignature);
    if (c.url) Preferences::SetString("bootUrl", url_);
    if (c.version) Preferences::SetInt("bootVersion", c.recorded);
    ScopedLogCapture log;
    Boot();
    EXPECT_EQ(Global<std::string>("bootFrom"), c.from);
    // Holds for the fallback rows too: a rejected cache entry costs the update, not the boot.
    EXPECT_EQ(Global<bool>("inited"), true);
    TearDown();
  }
}

}  // namespace
