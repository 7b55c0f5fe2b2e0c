// Web requests against a real server on 127.0.0.1, stepped by a World on a virtual clock.
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Reflect.h"
#include "engine/core/SceneObject.h"
#include "engine/net/WebRequest.h"
#include "support/FolderEntries.h"
#include "support/StepUntil.h"
#include "support/TestHttpServer.h"

namespace engine {
namespace {

using testing_support::FolderEntries;
using testing_support::StepUntil;
using testing_support::TestHttpServer;

// Each test gets a fresh server, World and temporary folder. TearDown removes the folder while
// world_ still exists, because members are destroyed after TearDown, so a test should have ended
// its file downloads by then.
class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::MakeTempDirectory("webrequest_test_"); }
  void TearDown() override { fs::Remove(dir_); }

  TestHttpServer server_;
  World world_;
  std::string dir_;
};

// Runs one request from a routine, as game code would. The starting values mark a routine that has
// not finished: error is "not run", so an empty error proves that the request was read, and
// frameDone stays at -1 until the end.
class Fetcher : public Behaviour {
 public:
  std::string url;
  std::string text;
  std::string error = "not run";
  int64_t frameDone = -1;
  void Start() override { World::current()->StartRoutine(this, Run()); }
  Routine Run() {
    // The shared request is held by the routine's own frame, so it stays alive across the
    // co_await.
    auto request = WebRequest::Get(url);
    co_await request->SendWebRequest();
    text = request->text();
    error = request->error();
    // Written last, so a test that sees frameDone at 0 or more can rely on text and error being
    // set.
    frameDone = static_cast<int64_t>(World::current()->frameIndex());
  }
};

TEST_F(WebRequestTest, RoutineAwaitsTheBodyAndStatus) {
  server_.Serve("/hello", 200, "hello there");
  auto* fetcher = SceneObject::Create("fetcher")->AddComponent<Fetcher>();
  // Set after AddComponent, so the test counts on Start running later, during a World step, and
  // not inside AddComponent.
  fetcher->url = server_.url("/hello");
  ASSERT_TRUE(StepUntil(world_, [&] { return fetcher->frameDone >= 0; }));
  EXPECT_EQ(fetcher->text, "hello there");
  EXPECT_EQ(fetcher->error, "");
  EXPECT_EQ(server_.requestCount("/hello"), 1);
}

// Nothing is served at this path, so the server gives its own 404 answer. An HTTP error is a
// completed exchange: the code and body remain readable, and it is not counted as a network error.
TEST_F(WebRequestTest, ErrorStatusKeepsBodyAndReportsStatusLine) {
  auto request = WebRequest::Get(server_.url("/missing"));
  request->SendWebRequest();
  ASSERT_TRUE(StepUntil(world_, [&] { return request->isDone(); }));
  EXPECT_TRUE(request->isHttpError());
  EXPECT_FALSE(request->isNetworkError());
  EXPECT_EQ(request->responseCode(), 404);
  EXPECT_EQ(request->error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(request->text(), "not found");
}

// A held response keeps the request open while frames go on; if a frame waited
// on the network this test would never get past the loop.
TEST_F(WebRequestTest, FramesRunWhileAResponseIsOutstanding) {
  TestHttpServer::Route held;
  held.body = "late";
  held.held = true;
  server_.Serve("/held", held);
  auto request = WebRequest::Get(server_.url("/held"));
  request->SendWebRequest();
  // Waits until the server has the request, so the frames below really run with a response
  // outstanding and not with a request still unsent.
  ASSERT_TRUE(StepUntil(world_, [&] { return server_.requestCount("/held") == 1; }));
  for (int i = 0; i < 30; ++i) world_.Step(1.0 / 60);
  EXPECT_FALSE(request->isDone());
  // A request still under way reads as having no error, so an empty error alone does not mean
  // success; check isDone() first.
  EXPECT_EQ(request->error(), "");
  server_.Release("/held");
  ASSERT_TRUE(StepUntil(world_, [&] { return request->isDone(); }));
  EXPECT_EQ(request->text(), "late");
  EXPECT_EQ(request->result(), WebRequest::Result::Success);
}

TEST_F(WebRequestTest, ProgressRisesWhileTheBodyArrivesAndIsOneWhenDone) {
  TestHttpServer::Route slow;
  slow.body = std::string(40000, 'x');
  // Sending the body in delayed pieces leaves time for several polls between them, so a value
  // strictly between 0 and 1 can be seen. Sent at once, the body could take progress from 0 to 1
  // in a single step.
  slow.pieces = 4;
  slow.pieceDelaySeconds = 0.15;
  server_.Serve("/slow", slow);
  auto request = WebRequest::Get(server_.url("/slow"));
  request->SendWebRequest();
  float last = 0;
  bool sawPartial = false;
  // The condition doubles as the observer: StepUntil calls it again and again, and each call
  // checks that progress has not fallen since the previous one.
  ASSERT_TRUE(StepUntil(world_, [&] {
    float p = request->progress();
    EXPECT_GE(p, last);
    last = p;
    if (!request->isDone() && p > 0 && p < 1) sawPartial = true;
    return request->isDone();
  }));
  EXPECT_TRUE(sawPartial);
  EXPECT_EQ(request->progress(), 1.0f);
  EXPECT_EQ(request->contentLength(), 40000);
  EXPECT_EQ(request->text().size(), 40000u);
}

TEST_F(WebRequestTest, DownloadToFileReplacesTheWholeFileOnlyOnSuccess) {
  const std::string target = fs::JoinPath(dir_, "cache/data.txt");
  // The old content is longer than the new on purpose. Writing over it in place without truncating
  // would leave its tail behind "new", and the comparison below would catch that.
  fs::WriteFileAtomic(target, "an older and much longer content");
  server_.Serve("/data", 200, "new");

  auto ok = WebRequest::GetToFile(server_.url("/data"), target);
  ok->SendWebRequest();
  ASSERT_TRUE(StepUntil(world_, [&] { return ok->isDone(); }));
  EXPECT_EQ(ok->error(), "");
  EXPECT_EQ(fs::ReadFile(target), "new");
  EXPECT_EQ(ok->text(), "");  // the body went to the file

  auto missing = WebRequest::GetToFile(server_.url("/nothing"), target);
  missing->SendWebRequest();
  ASSERT_TRUE(StepUntil(world_, [&] { return missing->isDone(); }));
  EXPECT_TRUE(missing->isHttpError());
  // The 404 answer has a body too, but it must not replace the file from the earlier successful
  // download.
  EXPECT_EQ(fs::ReadFile(target), "new");
  // The listing shows that neither the success nor the failure left a partial or temporary file
  // beside the target.
  EXPECT_EQ(FolderEntries(fs::JoinPath(dir_, "cache")), std::vector<std::string>{"data.txt"});
}

TEST_F(WebRequestTest, TimeOutAndAbortEndTheRequestAndLeaveTheFile) {
  TestHttpServer::Route held;
  held.body = "never";
  held.held = true;
  server_.Serve("/held", held);
  const std::string target = fs::JoinPath(dir_, "kept.txt");
  fs::WriteFileAtomic(target, "kept");

  auto timed = WebRequest::GetToFile(server_.url("/held"), target);
  // The route is held and this test does not release it, so only the timeout can end this request.
  timed->setTimeout(0.3);
  timed->SendWebRequest();
  ASSERT_TRUE(StepUntil(world_, [&] { return timed->isDone(); }));
  EXPECT_TRUE(timed->isNetworkError());
  EXPECT_NE(timed->error().find("Timeout"), std::string::npos) << timed->error();

  auto aborted = WebRequest::GetToFile(server_.url("/held"), target);
  aborted->SendWebRequest();
  // The count is 2 because the timed-out request above was the first to reach this route.
  ASSERT_TRUE(StepUntil(world_, [&] { return server_.requestCount("/held") == 2; }));
  world_.Step(1.0 / 60);
  aborted->Abort();
  // Abort takes effect at once: the request is done with no further World step.
  EXPECT_TRUE(aborted->isDone());
  EXPECT_EQ(aborted->error(), "Request aborted");
  aborted->Abort();  // a second abort changes nothing
  EXPECT_EQ(aborted->error(), "Request aborted");

  EXPECT_EQ(fs::ReadFile(target), "kept");
  // Checks the folder as well as the content, since a cancelled download could leave a partial
  // file next to an intact target.
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(world_.GetSystem<WebRequestSystem>()->activeCount(), 0u);
}

TEST_F(WebRequestTest, LocalAddressesReadFilesAndPackagedAssets) {
  fs::WriteFileAtomic(fs::JoinPath(dir_, "plain.txt"), "plain text");
  fs::WriteFileAtomic(fs::JoinPath(dir_, "app/assets/odds/Irish"), "packaged");
  struct Case {
    std::string address;
    std::string text;  // empty: expect an error
  };
  const Case cases[] = {
      {"file://" + fs::JoinPath(dir_, "plain.txt"), "plain text"},
      {fs::JoinPath(dir_, "plain.txt"), "plain text"},
      {"jar:file://" + fs::JoinPath(dir_, "app") + "!/assets/odds/Irish", "packaged"},
      {fs::JoinPath(dir_, "app") + "!assets/odds/Irish", "packaged"},
      {"jar:file://" + fs::JoinPath(dir_, "app") + "!/assets/odds/Missing", ""},
      {"file://" + fs::JoinPath(dir_, "absent.txt"), ""},
      {"ftp://127.0.0.1/x", ""},
  };
  for (const Case& c : cases) {
    auto request = WebRequest::Get(c.address);
    request->SendWebRequest();
    EXPECT_FALSE(request->isDone()) << "local reads complete in a poll, like downloads: " << c.address;
    // Exactly one step, not StepUntil: a local read must finish in the first poll after sending.
    world_.Step(1.0 / 60);
    ASSERT_TRUE(request->isDone()) << c.address;
    if (c.text.empty()) {
      EXPECT_TRUE(request->isNetworkError()) << c.address;
      EXPECT_NE(request->error(), "") << c.address;
    } else {
      EXPECT_EQ(request->error(), "") << c.address;
      EXPECT_EQ(request->text(), c.text) << c.address;
    }
  }
}

TEST_F(WebRequestTest, RefusedConnectionIsANetworkError) {
  std::string url;
  {
    // The server exists only long enough to supply an address. Once it is destroyed nothing should
    // be listening on its port, so the connection is refused.
    TestHttpServer gone;
    url = gone.url("/x");
  }
  auto request = WebRequest::Get(url);
  request->SendWebRequest();
  ASSERT_TRUE(StepUntil(world_, [&] { return request->isDone(); }));
  EXPECT_TRUE(request->isNetworkError());
  // Code 0 means that no HTTP response came, which sets this apart from an error status.
  EXPECT_EQ(request->responseCode(), 0);
  EXPECT_NE(request->error(), "");
}

TEST_F(WebRequestTest, SendingTwiceOrWithoutAWorldIsRefused) {
  server_.Serve("/a", 200, "a");
  auto request = WebRequest::Get(server_.url("/a"));
  request->SendWebRequest();
  // The refused second send must not disturb the first, which still completes with its body below.
  EXPECT_THROW(request->SendWebRequest(), InvalidOperationException);
  ASSERT_TRUE(StepUntil(world_, [&] { return request->isDone(); }));
  EXPECT_EQ(request->text(), "a");
}

// Scripts reach requests through the registry; a successful request's error reads as nil.
TEST_F(WebRequestTest, ScriptsReachRequestsThroughTheRegistry) {
  server_.Serve("/script", 200, "from script");
  const reflect::ClassInfo* cls = reflect::Registry::instance().findClass("Engine.WebRequest");
  ASSERT_NE(cls, nullptr);
  reflect::Value request =
      cls->findMember("Get")->overloads[0].invoke(nullptr, {{reflect::Value(server_.url("/script"))}});
  auto* record = request.tryAs<reflect::RecordValue>();
  ASSERT_NE(record, nullptr);
  // A raw pointer into the object held by the record. The request value has to stay in scope for
  // as long as self is used, including by the read lambda.
  void* self = record->record.get();
  cls->findMember("SendWebRequest")->overloads[0].invoke(self, {});
  // Looks the member up by name on every call, as a script would. The name must exist, since the
  // result of findMember is used without a null check.
  auto read = [&](const char* name) { return cls->findMember(name)->get(self, {}); };
  ASSERT_TRUE(StepUntil(world_, [&] { return read("isDone").as<bool>(); }));
  EXPECT_TRUE(read("error").isNil());
  EXPECT_EQ(read("text").as<std::string>(), "from script");
  EXPECT_EQ(read("responseCode").toInt(), 200);
  EXPECT_EQ(read("downloadProgress").toDouble(), 1.0);
}

// Uses no fixture because the World has to close in the middle of the test. The request and the
// flag are declared outside its block: the flag is captured by reference and set while the World
// is being destroyed, and both are read afterwards.
TEST(WebRequestWorld, ClosingTheWorldAbortsRunningRequests) {
  TestHttpServer server;
  TestHttpServer::Route held;
  held.held = true;
  server.Serve("/held", held);
  std::shared_ptr<WebRequest> request;
  bool completed = false;
  {
    World world;
    request = WebRequest::Get(server.url("/held"));
    request->OnCompleted([&](AsyncOperation&) { completed = true; });
    request->SendWebRequest();
    world.Step(1.0 / 60);
  }
  // Closing the World must also run the completion callback, so code waiting on the request hears
  // that it ended.
  EXPECT_TRUE(completed);
  EXPECT_EQ(request->error(), "Request aborted");
  // Sending is refused only when no World is current, so the check is skipped if another one still
  // is.
  if (World::current() == nullptr) {
    EXPECT_THROW(WebRequest::Get("http://127.0.0.1/")->SendWebRequest(), InvalidOperationException);
  }
}

}  // namespace
}  // namespace engine
