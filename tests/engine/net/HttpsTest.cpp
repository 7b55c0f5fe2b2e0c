// https requests against loopback TLS servers whose certificates a test
// authority issued: which redirects are followed, and what the extra CA file
// trusts (and what it leaves checked).
#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/core/World.h"
#include "engine/net/WebRequest.h"
#include "support/StepUntil.h"
#include "support/TestHttpServer.h"
#include "support/TestTlsServer.h"

namespace engine {
namespace {

using testing_support::StepUntil;
using testing_support::TestCertificateAuthority;
using testing_support::TestHttpServer;
using testing_support::TestTlsServer;

TestHttpServer::Route Redirect(int status, std::string location) {
  TestHttpServer::Route route;
  route.status = status;
  route.headers = {{"Location", std::move(location)}};
  return route;
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::MakeTempDirectory("https_test_");
    caFile_ = fs::JoinPath(dir_, "authority.pem");
    fs::WriteFileAtomic(caFile_, authority_.certificatePem());
    WebRequest::SetExtraCaFile(caFile_);
  }
  void TearDown() override {
    WebRequest::SetExtraCaFile("");
    fs::Remove(dir_);
  }
  std::shared_ptr<WebRequest> Run(const std::string& url) {
    auto request = WebRequest::Get(url);
    request->setTimeout(5);
    request->SendWebRequest(world_.GetOrAddSystem<WebRequestSystem>());
    EXPECT_TRUE(StepUntil(world_, [&] { return request->isDone(); })) << url;
    return request;
  }

  TestCertificateAuthority authority_{"Reelwick test authority"};
  TestTlsServer tls_{authority_.Issue("IP:127.0.0.1")};
  TestHttpServer plain_;
  World world_;
  std::string dir_;
  std::string caFile_;
};

// Every hop of a request that started on https must stay on https: the
// refusal comes before anything is sent to the http server, with an error
// that says so, whatever the status, the spelling or the hop.
TEST_F(HttpsTest, ARedirectFromHttpsToHttpIsRefusedBeforeAnythingIsSent) {
  plain_.Serve("/plain", 200, "sent in the clear");
  const std::string plainUrl = plain_.url("/plain");
  const std::string upperUrl = "HTTP://127.0.0.1:" + std::to_string(plain_.port()) + "/plain";
  tls_.http().Serve("/found", Redirect(302, plainUrl));
  tls_.http().Serve("/temporary", Redirect(307, upperUrl));
  tls_.http().Serve("/hop", Redirect(302, tls_.url("/found")));  // https, then http

  struct Case {
    const char* path;
    std::string statusLine;
    std::string target;
  };
  const Case cases[] = {
      {"/found", "HTTP/1.1 302 Found", plainUrl},
      {"/temporary", "HTTP/1.1 307 Status", plainUrl},  // as libcurl spells it
      {"/hop", "HTTP/1.1 302 Found", plainUrl},
  };
  for (const Case& c : cases) {
    auto request = Run(tls_.url(c.path));
    EXPECT_EQ(request->result(), WebRequest::Result::ConnectionError) << c.path;
    EXPECT_EQ(request->error(), "Redirect refused: " + c.statusLine + " from " + tls_.url(c.path) + " to " + c.target +
                                    "; a request made over https stays on https");
    EXPECT_EQ(request->text(), "");
    EXPECT_EQ(tls_.http().requestCount(c.path), 1) << "the redirect itself came over https";
  }
  EXPECT_EQ(tls_.http().requestCount("/found"), 2);
  EXPECT_EQ(plain_.requestCount("/plain"), 0);

  // Nor does any redirect leave http and https: a file is not read.
  plain_.Serve("/file", Redirect(302, "file:///etc/hostname"));
  auto toFile = Run(plain_.url("/file"));
  EXPECT_EQ(toFile->error(), "Redirect refused: HTTP/1.1 302 Found from " + plain_.url("/file") +
                                 " to file:///etc/hostname; redirects stay on http and https");
  EXPECT_EQ(toFile->text(), "");

  // The http server was there all along: a request made to it directly is answered.
  auto direct = Run(plainUrl);
  EXPECT_EQ(direct->error(), "");
  EXPECT_EQ(direct->text(), "sent in the clear");
  EXPECT_EQ(plain_.requestCount("/plain"), 1);
}

// The refusal is of https to http alone: staying on https or going up to it is followed.
TEST_F(HttpsTest, RedirectsThatStayOnHttpsOrGoUpToItAreFollowed) {
  tls_.http().Serve("/secret", 200, "kept private");
  tls_.http().Serve("/moved", Redirect(302, tls_.url("/secret")));
  tls_.http().Serve("/relative", Redirect(301, "/secret"));
  plain_.Serve("/upgrade", Redirect(308, tls_.url("/secret")));
  plain_.Serve("/plain", 200, "plain");
  plain_.Serve("/sideways", Redirect(302, plain_.url("/plain")));

  struct Case {
    std::string url;
    const char* body;
  };
  const Case cases[] = {
      {tls_.url("/moved"), "kept private"},
      {tls_.url("/relative"), "kept private"},
      {plain_.url("/upgrade"), "kept private"},
      {plain_.url("/sideways"), "plain"},
  };
  for (const Case& c : cases) {
    auto request = Run(c.url);
    EXPECT_EQ(request->error(), "") << c.url;
    EXPECT_EQ(request->responseCode(), 200) << c.url;
    EXPECT_EQ(request->text(), c.body) << c.url;
  }
  EXPECT_EQ(tls_.http().requestCount("/secret"), 3);
}

// The extra CA file adds trust anchors and nothing else: a certificate for
// another name, or from an authority nobody trusts, is still refused, and no
// request reaches the server behind it. A file may hold
// several authorities. Each request takes the setting made when it starts, on
// one system, in both directions.
TEST_F(HttpsTest, TheExtraCaFileAddsTrustAndLeavesTheChecksOn) {
  TestTlsServer wrongName(authority_.Issue("DNS:elsewhere.test"));
  TestCertificateAuthority stranger("Stranger authority");
  TestTlsServer strangers(stranger.Issue("IP:127.0.0.1"));
  for (TestTlsServer* server : {&tls_, &wrongName, &strangers}) server->http().Serve("/", 200, "hello");
  const std::string both = fs::JoinPath(dir_, "both.pem");
  fs::WriteFileAtomic(both, stranger.certificatePem() + authority_.certificatePem());

  constexpr const char* kUntrusted = "SSL certificate problem: unable to get local issuer certificate";
  constexpr const char* kOtherName = "no alternative certificate subject name matches target host name '127.0.0.1'";
  struct Case {
    std::string caFile;
    TestTlsServer* server;
    const char* error;  // nullptr: served
  };
  const Case cases[] = {
      {"", &tls_, kUntrusted},    // the system alone does not know the test authority
      {caFile_, &tls_, nullptr},  // ...with its certificate added it does
      {"", &tls_, kUntrusted},    // and dropping it is seen by the next request
      {caFile_, &wrongName, kOtherName}, {caFile_, &strangers, kUntrusted},
      {both, &strangers, nullptr},       {both, &tls_, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("trusting '" + c.caFile + "' at " + c.server->url("/"));
    const int served = c.server->http().requestCount("/");
    WebRequest::SetExtraCaFile(c.caFile);
    EXPECT_EQ(WebRequest::extraCaFile(), c.caFile);
    auto request = Run(c.server->url("/"));
    if (!c.error) {
      EXPECT_EQ(request->error(), "");
      EXPECT_EQ(request->text(), "hello");
      EXPECT_EQ(c.server->http().requestCount("/"), served + 1);
      continue;
    }
    EXPECT_EQ(request->result(), WebRequest::Result::ConnectionError);
    EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
    EXPECT_EQ(c.server->http().requestCount("/"), served);
  }
}

// A CA file that cannot be used is refused when it is set, naming the file
// and what is wrong, and the setting in force stays.
TEST_F(HttpsTest, AnUnusableCaFileIsRefusedAndTheSettingStays) {
  const std::string missing = fs::JoinPath(dir_, "missing.pem");
  const std::string text = fs::JoinPath(dir_, "text.pem");
  fs::WriteFileAtomic(text, "not a certificate\n");
  const std::string keyOnly = fs::JoinPath(dir_, "key.pem");
  fs::WriteFileAtomic(keyOnly, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const std::string damaged = fs::JoinPath(dir_, "damaged.pem");
  std::string pem = authority_.certificatePem();
  pem.replace(pem.find('\n') + 10, 8, "!!!!!!!!");
  fs::WriteFileAtomic(damaged, authority_.certificatePem() + pem);

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {missing, "cannot read the CA file " + missing + ": No such file or directory"},
      {text, "the CA file " + text + " holds no PEM certificate"},
      {keyOnly, "the CA file " + keyOnly + " holds no PEM certificate"},
      {damaged, "certificate 2 of the CA file " + damaged + " is malformed: "},
  };
  for (const Case& c : cases) {
    try {
      WebRequest::SetExtraCaFile(c.path);
      ADD_FAILURE() << c.path << " was taken";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(WebRequest::extraCaFile(), caFile_);
  }
  tls_.http().Serve("/", 200, "still trusted");
  EXPECT_EQ(Run(tls_.url("/"))->text(), "still trusted");
}

}  // namespace
}  // namespace engine
