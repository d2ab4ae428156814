/*
 * Drives HttpConnection against an nginx process on loopback and checks uploads, redirects,
 * certificate checks, an authentication challenge and the ways a body can end. For each test the
 * fixture writes a certificate and a configuration into a temporary directory, starts nginx there
 * and waits for its TLS port. Requests are asynchronous: a test sends one, then runs the world
 * until the shared results object holds a status. One set of helpers builds a new connection per
 * request, while the derived fixture keeps a connection open to several requests so that state
 * carried between them can be seen.
 */
#include <filesystem>

#include "base/Text.h"
#include "tests/http/Results.h"
#include "tests/support/HostTest.h"
#include "tests/support/Process.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;

class PeerNginx : public testing::Test {
 protected:
  void SetUp() override {
    makeCertificate("server");
    std::filesystem::create_directory(directory / "site");
    writeFile(directory / "nginx.conf", configuration());
    nginx.emplace(std::vector<std::string>{"nginx", "-p", directory.path(), "-c", "nginx.conf", "-e", "stderr"});
    ASSERT_TRUE(nginx->awaitPort(*world, securePort)) << nginx->output();
    task.device().trustedCertificates = directory / "server.pem";
    task.start();
  }

  // Writes name.key and name.pem, self-signed, so the .pem can serve as its own trust anchor. The
  // only subject alternative name is kAddress, so a connection to kOtherAddress meets a
  // certificate that does not cover it.
  void makeCertificate(const std::string& name) {
    Process openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                     "-subj", "/CN=" + name, "-addext", "subjectAltName=IP:" + kAddress, "-keyout",
                     directory / (name + ".key"), "-out", directory / (name + ".pem")});
    ASSERT_EQ(openssl.wait(*world), 0) << openssl.output();
  }

  std::string configuration() const {
    const std::string plain = std::to_string(plainPort);
    const std::string secure = std::to_string(securePort);
    // Relative paths resolve against the -p prefix, which keeps logs, uploads and temporary files
    // in the test's directory. With daemon off and master_process off, the started process is
    // itself the server. SSI on /chunked makes nginx drop the length it would otherwise announce,
    // so HTTP/1.1 answers come chunked. The 401 needs "always", because add_header otherwise skips
    // that status.
    return R"(daemon off; master_process off; pid nginx.pid; events {}
      http {
        access_log access.log;
        client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp; uwsgi_temp_path tmp; scgi_temp_path tmp;
        server {
          listen )" +
           kAddress + ":" + plain + "; listen " + kAddress + ":" + secure + " ssl; listen " + kOtherAddress + ":" +
           secure + R"( ssl;
          ssl_certificate server.pem; ssl_certificate_key server.key;
          root site; dav_methods PUT;
          location = /private { add_header WWW-Authenticate 'Digest realm="r", nonce="n", qop="auth"' always; return 401; }
          location = /public { if ($http_authorization) { return 400; } add_header X-Blank " "; return 200 public; }
          location = /chunked { ssi on; ssi_types *; }
          location = /scheme { return 200 $scheme; }
          location = /up { return 302 https://)" +
           kAddress + ":" + secure + R"(/scheme; }
          location = /down { return 302 http://)" +
           kAddress + ":" + plain + R"(/scheme; }
        }
      })";
  }

  void start(const std::string& host, rzHttpConnType type, const char* method, const char* url,
             const std::string& body = "") {
    const std::string server = host + ":" + std::to_string(type == kHttpSecure ? securePort : plainPort);
    // Destroys the previous connection before the next is built; assignment alone would let both
    // exist for a moment.
    http.reset();
    http = std::make_unique<HttpConnection>(server.c_str(), 16000, type);
    http->SetListener(&results);
    http->InitRequest(method, url);
    http->AddContent(body.data(), static_cast<uint32_t>(body.size()));
    http->Send();
  }

  // The status of the answer. Without one, the test fails with what the library logged as errors.
  int exchange(rzHttpConnType type, const char* method, const char* url, const std::string& body = "") {
    // Cleared first, so that the status returned and the errors listed belong to this request.
    results.statuses.clear();
    log.clear();
    start(kAddress, type, method, url, body);
    if (world->runUntil([&] { return !results.statuses.empty(); }, 60s)) return results.statuses.front();
    std::string errors;
    for (const auto& entry : log.entries()) {
      if (entry.kind == host::LogEntry::Kind::kLine && entry.level >= kKelLogError) errors += "\n  " + entry.text;
    }
    ADD_FAILURE() << method << " " << url << " had no answer in 60 s. The library's errors:" << errors;
    return -1;
  }

  // Loopback addresses, so that no test depends on a name that has to be resolved.
  static inline const std::string kAddress = "127.0.0.1";
  static inline const std::string kOtherAddress = "127.0.0.2";

  // Members are destroyed in reverse order: http goes before the results it points to, nginx
  // before its directory, and leakCheck last.
  LeakCheck leakCheck;
  LogCapture log;
  const std::unique_ptr<host::World> world = host::makeRealWorld();
  host::Task task{*world};
  host::Task::Scope scope{task};
  TemporaryDirectory directory;
  const uint16_t plainPort = freePort();
  const uint16_t securePort = freePort();
  std::optional<Process> nginx;
  Results results;
  std::unique_ptr<HttpConnection> http;
};

TEST_F(PeerNginx, PutsAndGetsBinaryAndChunkedBodies) {
  // The body opens with the bytes that end a chunked message, then counts 5, 6 and so on up to
  // 255, wrapping to 0. A NUL or a false terminator inside the data must therefore not cut it
  // short.
  std::string body = "0\r\n\r\n";
  while (body.size() < 8000) body += static_cast<char>(body.size());
  for (const rzHttpConnType type : {kHttpPlain, kHttpSecure}) {
    for (const std::string url : {"/document", "/chunked"}) {
      // nginx answers 201 when a PUT creates the file and 204 when it replaces one. The plain
      // round creates both files, so the secure round overwrites them.
      ASSERT_EQ(exchange(type, "PUT", url.c_str(), body), type == kHttpPlain ? 201 : 204);
      ASSERT_EQ(exchange(type, "GET", url.c_str()), 200);
      EXPECT_TRUE(results.body == body) << "GET " << url << " brought " << results.body.size()
                                        << " bytes, not the same " << body.size() << " as the PUT";
      EXPECT_EQ(http->GetHeader("Transfer-Encoding") != nullptr, url == "/chunked");
    }
  }
}

TEST_F(PeerNginx, FollowsARedirectUpToHttpsButNotDown) {
  // The first status reported is already 200, so the 302 on the way was followed without reaching
  // the listener. The body shows the scheme of the final request.
  EXPECT_EQ(exchange(kHttpPlain, "GET", "/up"), 200);
  EXPECT_EQ(results.body, "https");
  EXPECT_EQ(exchange(kHttpSecure, "GET", "/down"), 302);
}

TEST_F(PeerNginx, SendsNothingToAServerThatIsNotVerified) {
  makeCertificate("stranger");
  // The first case trusts the right certificate but connects to an address it does not name; the
  // second uses the named address but trusts another certificate. Each waits for its own mask, as
  // the log is not cleared between them.
  for (const auto& [host, trusted, mask] :
       {std::tuple(kOtherAddress, "server.pem", "Mask[0x2]"), std::tuple(kAddress, "stranger.pem", "Mask[0x1]")}) {
    task.device().trustedCertificates = directory / trusted;
    start(host, kHttpSecure, "GET", "/secret");
    EXPECT_TRUE(world->runUntil([this, alert = mask] { return log.contains(alert); }, 60s)) << host;
  }
  // An answered plain request shows that the server still works and puts a later entry in the log
  // before it is searched.
  EXPECT_EQ(exchange(kHttpPlain, "GET", "/scheme"), 200);
  EXPECT_FALSE(contains(readFile(directory / "access.log"), "secret"));
}

// Requests of their own, to the server's address.
class PeerNginxByAddress : public PeerNginx {
 protected:
  void open(uint16_t port = 0) {
    const std::string server = "127.0.0.1:" + std::to_string(port ? port : plainPort);
    http = std::make_unique<HttpConnection>(server.c_str(), 16000, kHttpPlain);
    http->SetListener(&results);
  }

  // Reuses the connection from open(), which must be called first. Returns the latest status, or
  // -1 after 60 s without one.
  int send(const char* method, const char* url, const std::string& body = "") {
    results.statuses.clear();
    http->InitRequest(method, url);
    http->AddContent(body.data(), static_cast<uint32_t>(body.size()));
    http->Send();
    return world->runUntil([&] { return !results.statuses.empty(); }, 60s) ? results.statuses.back() : -1;
  }
};

TEST_F(PeerNginxByAddress, AnswersAChallengeForThatRequestOnly) {
  open();
  results.then = [](HttpConnection& connection) { connection.SetAuthResponse("alice", "password", nullptr); };
  EXPECT_EQ(send("GET", "/private"), 401);
  // The location refuses every request, so the retry with credentials brings a second 401. Without
  // the callback, that one is not answered again.
  results.then = nullptr;
  EXPECT_TRUE(world->runUntil([&] { return results.statuses.size() == 2; }, 60s));
  // This location returns 400 if an Authorization header arrives, so 200 shows that the
  // credentials were not carried over.
  EXPECT_EQ(send("GET", "/public"), 200);
  EXPECT_EQ(results.body, "public");
}

TEST_F(PeerNginxByAddress, KeepsAHeaderWhoseValueIsBlank) {
  open();
  EXPECT_EQ(send("GET", "/public"), 200);
  // A null pointer would fail here too: the header must be present with an empty value.
  EXPECT_STREQ(http->GetHeader("X-Blank"), "");
}

TEST_F(PeerNginxByAddress, ReadsABodyUntilTheServerCloses) {
  open();
  EXPECT_EQ(send("PUT", "/chunked", "until the close"), 201);
  // An HTTP/1.0 client gets no chunks.
  http->SetProtocolVersion("HTTP/1.0");
  EXPECT_EQ(send("GET", "/chunked"), 200);
  EXPECT_EQ(results.body, "until the close");
  // With neither header to give a length, only the closing of the connection marks the end of the
  // body.
  EXPECT_EQ(http->GetHeader("Content-Length"), nullptr);
  EXPECT_EQ(http->GetHeader("Transfer-Encoding"), nullptr);
}

}  // namespace
}  // namespace vesk::test
