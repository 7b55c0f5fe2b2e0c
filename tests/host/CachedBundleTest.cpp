// The scripts' cache-or-download load of a newer bundle, against a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Application.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/net/CachedBundleRequest.h"
#include "host/BootBehaviour.h"
#include "support/TestHttpServer.h"

namespace {
using namespace engine;

// Runs a bundle load from Lua against a local HTTP server and checks the resulting bundle, error
// and cache contents. SetUp must come first, as it sets the data path that holds the cache and the
// public key that signatures are checked against. Each test then serves or stores bundle bytes
// with a signed manifest tying them to a URL and version, and calls Load, which steps the World
// until the request is done. The tests differ in who signed the manifest and what the cache
// already holds.
class CachedBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::MakeTempDirectory("cached_bundle_test_");
    Application::SetPersistentDataPath(dir_);
    keys_ = Ed25519::Generate();
    BootBehaviour::SetBundlePublicKey(keys_.publicKey);
    bundle_ = ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", "00"}});
  }
  // The key is static state, so it is replaced here rather than left for the next test.
  void TearDown() override {
    BootBehaviour::SetBundlePublicKey("");
    fs::Remove(dir_);
  }
  // Starts the request from a script and hands back the native object behind it, or null if the
  // script value is not a record.
  std::shared_ptr<CachedBundleRequest> Load(World& world, const std::string& url, int version) {
    script::Environment env;
    env.Set("url", url);
    env.Set("version", version);
    env.DoString("request = Engine.CachedBundleRequest.LoadFromCacheOrDownload(url, version)");
    // The sleep gives the server real time to answer between frames. The loop gives up after 400
    // rounds, at least 2 seconds, and a missing value counts as not done.
    for (int i = 0; i < 400 && !env.Get<bool>("request.isDone").value_or(false); ++i) {
      world.Step(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto done = env.Get<bool>("request.isDone").value_or(false);
    EXPECT_TRUE(done);
    auto v = env.Get<reflect::Value>("request");
    auto* record = v ? v->tryAs<reflect::RecordValue>() : nullptr;
    // The cast does no type check. It holds because the script set `request` from
    // LoadFromCacheOrDownload. The shared pointer keeps the request alive after env is destroyed
    // on return.
    return record ? std::static_pointer_cast<CachedBundleRequest>(record->record) : nullptr;
  }
  std::string dir_;
  Ed25519::KeyPair keys_;
  std::string bundle_;
  testing_support::TestHttpServer server_;
};

TEST_F(CachedBundleTest, DownloadsVerifiesStoresAndThenServesFromTheCache) {
  World world;
  server_.Serve("/boot", 200, bundle_);
  server_.Serve("/boot.sig", 200,
                BundleCache::SignManifest(keys_.privateKey, BundleCache::ManifestOf(server_.url("/boot"), 2, bundle_)));
  auto first = Load(world, server_.url("/boot"), 2);
  ASSERT_TRUE(first);
  ASSERT_NE(first->assetBundle(), nullptr) << first->error();
  EXPECT_FALSE(first->fromCache());
  // A separate cache object over the same root, so the entry must be found there and not in the
  // request's own state.
  BundleCache cache({BundleCache::RootFor(dir_), keys_.publicKey});
  EXPECT_TRUE(cache.IsVersionCached(server_.url("/boot"), 2));

  auto second = Load(world, server_.url("/boot"), 2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->fromCache());
  // The count covers both loads: the second one never asked the server for the bundle.
  EXPECT_EQ(server_.requestCount("/boot"), 1);
}

TEST_F(CachedBundleTest, ABadSignatureStoresNothingAndFails) {
  ScopedLogCapture log;
  World world;
  server_.Serve("/boot", 200, bundle_);
  // The manifest matches the bundle, URL and version, but is signed by a freshly generated key, so
  // the signature is the only thing that can fail.
  server_.Serve("/boot.sig", 200,
                BundleCache::SignManifest(Ed25519::Generate().privateKey,
                                          BundleCache::ManifestOf(server_.url("/boot"), 3, bundle_)));
  auto request = Load(world, server_.url("/boot"), 3);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->assetBundle(), nullptr);
  EXPECT_NE(request->error().find("does not verify"), std::string::npos) << request->error();
  BundleCache cache({BundleCache::RootFor(dir_), keys_.publicKey});
  EXPECT_FALSE(cache.IsVersionCached(server_.url("/boot"), 3));
}

// A signed older version offered after a newer one is refused as a rollback,
// and the load says so rather than blaming the signature.
TEST_F(CachedBundleTest, AnOlderSignedVersionIsRefusedAsARollback) {
  ScopedLogCapture log;
  World world;
  const std::string url = server_.url("/boot");
  BundleCache cache({BundleCache::RootFor(dir_), keys_.publicKey});
  // Version 5 goes straight into the cache without the server, which sets the mark that version 4
  // is later measured against.
  ASSERT_TRUE(cache.Put(url, 5, bundle_,
                        BundleCache::SignManifest(keys_.privateKey, BundleCache::ManifestOf(url, 5, bundle_))));
  server_.Serve("/boot", 200, bundle_);
  // Correctly signed for version 4, so the refusal can only come from the version order.
  server_.Serve("/boot.sig", 200,
                BundleCache::SignManifest(keys_.privateKey, BundleCache::ManifestOf(url, 4, bundle_)));
  auto request = Load(world, url, 4);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->assetBundle(), nullptr);
  EXPECT_EQ(request->error(),
            "the downloaded bundle was refused (rollback: version 5 was verified before); nothing stored");
  EXPECT_FALSE(cache.IsVersionCached(url, 4));
}

}  // namespace
