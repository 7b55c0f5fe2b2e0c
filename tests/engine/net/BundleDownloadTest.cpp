// Bundles over the web: the bundle request's handler, the legacy loader, and a
// bundle's asset request, against a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/net/WWW.h"
#include "engine/net/WebRequest.h"
#include "support/StepUntil.h"
#include "support/TestHttpServer.h"

namespace engine {
namespace {

using testing_support::StepUntil;
using testing_support::TestHttpServer;

// Gives each test its own server with three routes: a real bundle, a page that arrives with status
// 200 but is no bundle, and a 404. Members are destroyed in reverse order, so the World closes
// while the server is still there. Requests advance only as the test steps world_.
class BundleDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/machine.bundle", 200, ZipArchive::Write({{"Assets/Machine/Reels.json", R"({"reels": 5})"}}));
    server_.Serve("/notabundle", 200, "<html>maintenance</html>");
    server_.Serve("/missing", 404, "gone");
  }
  TestHttpServer server_;
  World world_;
};

TEST_F(BundleDownloadTest, BundleRequestOpensTheBodyAsABundle) {
  auto request = WebRequest::GetAssetBundle(server_.url("/machine.bundle"));
  ASSERT_NE(request->bundleHandler(), nullptr);
  // A handler exists as soon as the request is made, but it is not done before the body has
  // arrived.
  EXPECT_FALSE(request->bundleHandler()->isDone());
  request->SendWebRequest();
  ASSERT_TRUE(StepUntil(world_, [&] { return request->isDone(); }));
  EXPECT_EQ(request->error(), "");
  std::shared_ptr<AssetBundle> bundle = DownloadHandlerAssetBundle::GetContent(*request);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle, request->bundleHandler()->assetBundle());
  // Reading an asset's text shows that the archive was really opened, not just that some object
  // came back.
  EXPECT_EQ(bundle->LoadTextAsset("Assets/Machine/Reels.json")->text, R"({"reels": 5})");
  // Plain requests have no bundle handler.
  EXPECT_EQ(WebRequest::Get(server_.url("/machine.bundle"))->bundleHandler(), nullptr);
}

TEST_F(BundleDownloadTest, ABodyThatIsNoBundleOrAnErrorStatusFailsTheRequest) {
  auto junk = WebRequest::GetAssetBundle(server_.url("/notabundle"));
  auto missing = WebRequest::GetAssetBundle(server_.url("/missing"));
  junk->SendWebRequest();
  missing->SendWebRequest();
  // Both requests are in flight together, so the wait has to cover both before either result is
  // read.
  ASSERT_TRUE(StepUntil(world_, [&] { return junk->isDone() && missing->isDone(); }));
  // The transfer itself succeeded with status 200. The failure comes from opening the body as a
  // bundle, which is why the result is a processing error and not an HTTP one.
  EXPECT_EQ(junk->result(), WebRequest::Result::DataProcessingError);
  EXPECT_NE(junk->error().find("/notabundle"), std::string::npos) << junk->error();
  EXPECT_EQ(junk->bundleHandler()->error(), junk->error());
  EXPECT_EQ(DownloadHandlerAssetBundle::GetContent(*junk), nullptr);
  EXPECT_TRUE(missing->isHttpError());
  // The handler must finish even when the request fails, or code waiting on the handler alone
  // would wait forever.
  EXPECT_TRUE(missing->bundleHandler()->isDone());
  EXPECT_EQ(DownloadHandlerAssetBundle::GetContent(*missing), nullptr);
}

TEST_F(BundleDownloadTest, LegacyLoaderGivesTextBundleAndErrors) {
  auto bundleLoader = std::make_shared<WWW>(server_.url("/machine.bundle"));
  auto pageLoader = std::make_shared<WWW>(server_.url("/notabundle"));
  auto missingLoader = std::make_shared<WWW>(server_.url("/missing"));
  EXPECT_FALSE(bundleLoader->isDone());
  EXPECT_EQ(bundleLoader->assetBundle(), nullptr) << "no bundle before the body arrived";
  ASSERT_TRUE(
      StepUntil(world_, [&] { return bundleLoader->isDone() && pageLoader->isDone() && missingLoader->isDone(); }));

  ASSERT_NE(bundleLoader->assetBundle(), nullptr);
  EXPECT_EQ(bundleLoader->assetBundle(), bundleLoader->assetBundle()) << "opened once";
  EXPECT_TRUE(bundleLoader->assetBundle()->Contains("Assets/Machine/Reels.json"));
  EXPECT_EQ(bundleLoader->error(), "");

  EXPECT_EQ(pageLoader->text(), "<html>maintenance</html>");
  EXPECT_EQ(pageLoader->bytesDownloaded(), pageLoader->text().size());
  // The order of these checks matters. The download succeeded, so the error is empty until
  // assetBundle() is called; that call tries to open the page as a bundle, fails, and leaves its
  // reason in error().
  EXPECT_EQ(pageLoader->error(), "");
  EXPECT_EQ(pageLoader->assetBundle(), nullptr);
  EXPECT_NE(pageLoader->error(), "") << "the failed bundle says why";

  EXPECT_NE(missingLoader->error().find("404"), std::string::npos) << missingLoader->error();
  EXPECT_EQ(missingLoader->assetBundle(), nullptr);
}

TEST_F(BundleDownloadTest, LegacyLoaderDroppedMidDownloadEndsItsRequest) {
  TestHttpServer::Route held;
  held.status = 200;
  held.body = "late";
  held.held = true;
  server_.Serve("/held", held);
  {
    // The loader lives only in this block. Waiting for the server to count the request makes sure
    // it is dropped with the response outstanding, not before it was sent.
    WWW loader(server_.url("/held"));
    ASSERT_TRUE(StepUntil(world_, [&] { return server_.requestCount("/held") == 1; }));
  }
  // Released only after the loader is gone, so the late body has no loader left to go to.
  server_.Release("/held");
  // The abandoned request is gone from the World; stepping on touches nothing freed.
  for (int i = 0; i < 10; ++i) world_.Step(1.0 / 60);
  EXPECT_EQ(world_.GetOrAddSystem<WebRequestSystem>().activeCount(), 0u);
}

// A plain TEST without the fixture, because the fixture's World would be the running one. The
// constructor itself throws, so the address is not meant to be reached.
TEST(BundleDownloadWithoutWorld, LegacyLoaderNeedsARunningWorld) {
  EXPECT_THROW(WWW("http://127.0.0.1:1/x"), InvalidOperationException);
}

TEST(AssetBundleRequest, AssetLoadsForARoutineToAwait) {
  auto bundle = AssetBundle::LoadFromMemory(ZipArchive::Write({{"Assets/Lua/Main.lua.txt", "return 1"}}), "mem");
  auto found = bundle->LoadAssetAsync("Assets/Lua/Main.lua.txt");
  EXPECT_TRUE(found->isDone());
  ASSERT_NE(found->asset(), nullptr);
  // Only the last extension is dropped from the name: "Main.lua.txt" becomes "Main.lua".
  EXPECT_EQ(found->asset()->name, "Main.lua");
  EXPECT_EQ(found->asset()->text, "return 1");
  // A name the bundle lacks still gives a finished request, with a null asset and an empty error.
  // Callers have to test asset(), since error() does not report the miss.
  auto missing = bundle->LoadAssetAsync("Assets/Lua/Other.lua.txt");
  EXPECT_TRUE(missing->isDone());
  EXPECT_EQ(missing->asset(), nullptr);
  EXPECT_EQ(missing->error(), "");
}

}  // namespace
}  // namespace engine
