// Requests against a loopback server that answers badly: a redirect with no
// location, a body over the limit (announced or not), a server that stalls,
// one that trickles, and downloads to a file that end in any of these.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/net/CachedBundleRequest.h"
#include "engine/net/WebRequest.h"
#include "support/FolderEntries.h"
#include "support/StepUntil.h"
#include "support/TestHttpServer.h"

namespace engine {
namespace {

using testing_support::FolderEntries;
using testing_support::StepUntil;
using testing_support::TestHttpServer;

class BadServerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::MakeTempDirectory("bad_server_test_"); }
  void TearDown() override {
    server_.Stop();
    fs::Remove(dir_);
  }
  std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> request, double seconds = 5) {
    request->SendWebRequest(world_.GetOrAddSystem<WebRequestSystem>());
    EXPECT_TRUE(StepUntil(
        world_, [&] { return request->isDone(); }, seconds))
        << request->url();
    return request;
  }

  TestHttpServer server_;
  World world_;
  std::string dir_;
};

TEST_F(BadServerTest, ARedirectThatCannotBeFollowedIsAnError) {
  server_.Serve("/moved", 302, "");  // no Location header
  auto request = Run(WebRequest::Get(server_.url("/moved")));
  EXPECT_TRUE(request->isHttpError());
  EXPECT_EQ(request->responseCode(), 302);
  EXPECT_EQ(request->error(), "HTTP/1.1 302 Found (a redirect that was not followed)");

  // No Content is a success of its own kind: an empty body.
  server_.Serve("/none", 204, "");
  auto empty = Run(WebRequest::Get(server_.url("/none")));
  EXPECT_EQ(empty->error(), "");
  EXPECT_EQ(empty->text(), "");
}

TEST_F(BadServerTest, ABodyOverTheLimitEndsTheRequestAndIsNotKept) {
  TestHttpServer::Route announced;
  announced.generatedBytes = uint64_t{1} << 30;  // 1 GiB, refused from its Content-Length
  server_.Serve("/announced", announced);
  TestHttpServer::Route unannounced = announced;
  unannounced.sendLength = false;  // only counting the bytes finds it
  server_.Serve("/unannounced", unannounced);

  for (const char* path : {"/announced", "/unannounced"}) {
    auto request = WebRequest::Get(server_.url(path));
    request->setMaxBodyBytes(200000);
    Run(request);
    EXPECT_EQ(request->result(), WebRequest::Result::DataProcessingError) << path;
    EXPECT_EQ(request->error(), "the body is larger than the limit of 200000 bytes") << path;
    EXPECT_LE(request->text().size(), 200000u) << path;
  }

  // The same to a file: the target stays, no temporary is left.
  const std::string target = fs::JoinPath(dir_, "file.bin");
  fs::WriteFileAtomic(target, "kept");
  auto toFile = WebRequest::GetToFile(server_.url("/unannounced"), target);
  toFile->setMaxBodyBytes(300000);
  Run(toFile);
  EXPECT_EQ(toFile->error(), "the body is larger than the limit of 300000 bytes");
  EXPECT_EQ(fs::ReadFile(target), "kept");
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"file.bin"});

  // The defaults: 64 MiB in memory, 1 GiB to a file.
  EXPECT_EQ(WebRequest::Get("http://x/")->maxBodyBytes(), uint64_t{64} << 20);
  EXPECT_EQ(WebRequest::GetToFile("http://x/", target)->maxBodyBytes(), uint64_t{1} << 30);
}

TEST_F(BadServerTest, TheStallLimitEndsStalledAndTricklingResponses) {
  TestHttpServer::Route stalled;
  stalled.held = true;  // never answers
  server_.Serve("/stalled", stalled);
  TestHttpServer::Route halfway;
  halfway.body = std::string(2000, 'h');
  halfway.pieces = 2;
  halfway.pieceDelaySeconds = 60;  // half the body, then nothing
  server_.Serve("/halfway", halfway);
  TestHttpServer::Route trickle;
  trickle.body = std::string(400, 't');
  trickle.pieces = 400;
  trickle.pieceDelaySeconds = 0.02;  // about 50 bytes a second, for 8 seconds
  server_.Serve("/trickle", trickle);

  struct Case {
    const char* path;
    uint64_t minimumBytes;
  };
  for (const Case& c : {Case{"/stalled", 1}, Case{"/halfway", 1}, Case{"/trickle", 1000}}) {
    auto request = WebRequest::Get(server_.url(c.path));
    request->setStallLimit(0.4, c.minimumBytes);
    const auto start = std::chrono::steady_clock::now();
    Run(request, 3);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(request->isNetworkError()) << c.path;
    EXPECT_EQ(request->error(),
              "Stalled: fewer than " + std::to_string(c.minimumBytes) + " bytes arrived in 0.4 seconds")
        << c.path;
    EXPECT_LT(took, 2.0) << c.path;
  }
  // A body that keeps coming above the rate is not cut.
  TestHttpServer::Route steady;
  steady.body = std::string(3000, 's');
  steady.pieces = 6;
  steady.pieceDelaySeconds = 0.1;
  server_.Serve("/steady", steady);
  auto fine = WebRequest::Get(server_.url("/steady"));
  fine->setStallLimit(0.3, 100);
  Run(fine);
  EXPECT_EQ(fine->error(), "");
  EXPECT_EQ(fine->text().size(), 3000u);
  server_.Release("/stalled");
}

// A write that fails inside libcurl's body callback (here: the process may
// not grow files past 1000 bytes) throws there; the throw is caught at the C
// boundary and ends the request with the reason, the target untouched.
TEST_F(BadServerTest, AFailureInsideACallbackEndsTheRequestWithItsReason) {
  server_.Serve("/big", 200, std::string(200000, 'b'));
  const std::string target = fs::JoinPath(dir_, "big.bin");
  fs::WriteFileAtomic(target, "kept");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    World world;
    auto request = WebRequest::GetToFile(server_.url("/big"), target);
    request->SendWebRequest();
    StepUntil(world, [&] { return request->isDone(); });
    const bool reported = request->result() == WebRequest::Result::DataProcessingError &&
                          request->error().find("cannot write " + target) != std::string::npos &&
                          request->error().find("File too large") != std::string::npos;
    _exit(reported && fs::ReadFile(target) == "kept" ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"big.bin"});
}

// The cached bundle request: a stalled server no longer holds it until the
// server gives up; the load fails with the reason and stores nothing.
TEST_F(BadServerTest, ACachedBundleRequestEndsAtItsLimits) {
  const auto keys = Ed25519::Generate();
  const BundleCache::Settings settings{BundleCache::RootFor(dir_), keys.publicKey};
  TestHttpServer::Route stalled;
  stalled.held = true;
  server_.Serve("/stalled", stalled);
  server_.Serve("/stalled.sig", stalled);
  TestHttpServer::Route trickle;
  trickle.body = std::string(2000, 't');
  trickle.pieces = 2000;
  trickle.pieceDelaySeconds = 0.01;
  server_.Serve("/trickle", trickle);
  server_.Serve("/trickle.sig", 200, "sig");
  TestHttpServer::Route huge;
  huge.generatedBytes = uint64_t{1} << 30;
  huge.sendLength = false;
  server_.Serve("/huge", huge);
  server_.Serve("/huge.sig", 200, "sig");

  struct Case {
    const char* path;
    CachedBundleRequest::Limits limits;
    std::string error;
  };
  CachedBundleRequest::Limits timeOut;
  timeOut.timeoutSeconds = 0.3;
  timeOut.stallSeconds = 0;
  CachedBundleRequest::Limits stall;
  stall.stallSeconds = 0.3;
  CachedBundleRequest::Limits size;
  size.maxBundleBytes = 100000;
  const Case cases[] = {
      {"/stalled", timeOut, "download failed: Timeout was reached"},
      {"/stalled", stall, "download failed: Stalled: fewer than 4096 bytes arrived in 0.3 seconds"},
      {"/trickle", stall, "download failed: Stalled: fewer than 4096 bytes arrived in 0.3 seconds"},
      {"/huge", size, "download failed: the body is larger than the limit of 100000 bytes"},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log;
    auto load = CachedBundleRequest::LoadFromCacheOrDownload(server_.url(c.path), 2, settings, c.limits);
    ASSERT_TRUE(StepUntil(
        world_, [&] { return load->isDone(); }, 3))
        << c.path;
    EXPECT_EQ(load->assetBundle(), nullptr);
    EXPECT_EQ(load->error().substr(0, c.error.size()), c.error) << c.path;
    EXPECT_TRUE(log->contains(c.error, LogLevel::Error)) << c.path;
  }
  EXPECT_FALSE(BundleCache(settings).IsVersionCached(server_.url("/stalled"), 2));
  EXPECT_EQ(world_.GetOrAddSystem<WebRequestSystem>().activeCount(), 0u) << "the signature request ended too";
  server_.Release("/stalled");
  server_.Release("/stalled.sig");
}

}  // namespace
}  // namespace engine
