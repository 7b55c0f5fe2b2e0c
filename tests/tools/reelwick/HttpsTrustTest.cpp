// REELWICK_CA_FILE as a deployment sets it: the program's https requests
// trust the authority it names beside the system's, and a bad one is reported.
#include <gtest/gtest.h>

#include "engine/core/FileSystem.h"
#include "support/RunProgram.h"
#include "support/TestTlsServer.h"

namespace {

using engine::fs::JoinPath;

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

TEST(HttpsTrust, ReelwickCaFileNamesAnExtraAuthority) {
  const std::string dir = engine::fs::MakeTempDirectory("https_trust_test_");
  testing_support::TestCertificateAuthority authority("Reelwick test authority");
  // The authority is made inside the test, so the machine's own store cannot vouch for this
  // server. Only a run that loads authority.pem can finish the handshake.
  testing_support::TestTlsServer server(authority.Issue("IP:127.0.0.1"));
  server.http().Serve("/", 200, "hello over https");
  const std::string caFile = JoinPath(dir, "authority.pem");
  engine::fs::WriteFileAtomic(caFile, authority.certificatePem());
  const std::string missing = JoinPath(dir, "missing.pem");
  const std::string script = JoinPath(dir, "fetch.lua");
  // The URL arrives through the script's varargs. Stepping the player lets the request progress,
  // and the os.clock deadline ends the loop if it never finishes. A failed request is printed
  // rather than raised, which is why every case below expects exit code 0.
  engine::fs::WriteFileAtomic(script, R"(
    local request = Engine.WebRequest.Get(...)
    request:SendWebRequest()
    local deadline = os.clock() + 20
    while not request.isDone and os.clock() < deadline do Player.step() end
    print("error: " .. tostring(request.error))
    print("text: " .. request.text)
  )");

  // The script prints into the log, on standard error.
  struct Case {
    std::string environment;
    std::string printed;
    std::string logged;  // the error about the variable; empty: none
  };
  const Case cases[] = {
      {"REELWICK_CA_FILE=" + caFile, "error: nil\n[info] text: hello over https", ""},
      {"-REELWICK_CA_FILE", "unable to get local issuer certificate", ""},
      {"REELWICK_CA_FILE=" + missing, "unable to get local issuer certificate",
       "[error] REELWICK_CA_FILE: cannot read the CA file " + missing +
           ": No such file or directory; https trusts the system's certificate authorities only"},
  };
  for (const Case& c : cases) {
    SplitResult r = ReelwickSplit({"script", script, server.url("/")}, {c.environment});
    EXPECT_EQ(r.exitCode, 0) << c.environment << "\n" << r.err;
    // The first case's fragment spans a line break, so it also requires the two prints to follow
    // each other in the log.
    EXPECT_TRUE(Has(r.err, c.printed)) << c.environment << "\n" << r.err;
    // An empty `logged` is a check of its own: the variable's name must then appear nowhere in the
    // log.
    if (c.logged.empty())
      EXPECT_FALSE(Has(r.err, "REELWICK_CA_FILE")) << r.err;
    else
      EXPECT_TRUE(Has(r.err, c.logged)) << c.environment << "\n" << r.err;
  }
  // All three cases share this server, but the two without the authority stop at the certificate
  // check, before any HTTP request is sent.
  EXPECT_EQ(server.http().requestCount("/"), 1);
  engine::fs::Remove(dir);
}

}  // namespace
