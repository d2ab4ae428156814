/*
 * Drives HttpConnection against scripted plain and TLS servers and checks the exact bytes it
 * sends, what its listener hears and how a request's outcome is kept. A typical test opens a
 * connection, sends, lets the server take the request and answer, then looks at the statuses and
 * body that Results collected. An outcome that the listener is not told of is read from the next
 * InitRequest, which returns how the previous request ended, so that call also begins a new
 * request. Table-driven tests share one listener, hence the clearing of its statuses between rows.
 * The last test repeats the closure alert check over loopback sockets.
 */
#include <openssl/evp.h>

#include "base/Text.h"
#include "host/kel/Profiles.h"
#include "tests/http/Results.h"
#include "tests/http/ScriptedServer.h"
#include "tests/http/TlsServer.h"
#include "tests/support/HostTest.h"
#include "tests/support/Process.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// Hashes the whole string by its size, so a body with a zero byte is hashed in full, and returns
// the 16 bytes as hex. The digest tests nest it to work out the expected response apart from the
// connection.
std::string md5(const std::string& text) {
  uint8_t hash[16];
  EVP_Digest(text.data(), text.size(), hash, nullptr, EVP_md5(), nullptr);
  return encodeHex(hash);
}

// The common ground of the tests: two servers under two names, so that a request which goes to the
// wrong host shows, and one open connection to the first. HttpEnds builds on it.
class Http : public HostTest {
 protected:
  Http() {
    world.wire().addName("xcap.test", "192.0.2.10");
    world.wire().addName("other.test", "192.0.2.11");
    task.start();
    open("xcap.test");
  }

  // Replaces the connection under test. The new one is constructed before the old one is
  // destroyed, and both report to the same results, so statuses gathered earlier stay until a test
  // clears them.
  void open(const char* serverUri, rzHttpConnType type = kHttpPlain) {
    http = std::make_unique<HttpConnection>(serverUri, 4096, type);
    http->SetListener(&results);
  }

  // Starts a request without a body and returns what Send says, dropping the result of
  // InitRequest. Headers that were added before the call still go out with it. The default URL has
  // a directory and a query, against which a relative Location can be resolved.
  rzHttpResult send(const char* method = "GET", const char* url = "/a/b?q") {
    http->InitRequest(method, url);
    return http->Send();
  }

  ScriptedServer server{world, "192.0.2.10", 80};
  ScriptedServer other{world, "192.0.2.11", 80};
  Results results;
  // Declared last and so destroyed first, while the listener that it points to and the servers
  // still exist.
  std::unique_ptr<HttpConnection> http;
};

TEST_F(Http, CarriesBinaryBodiesAndStartsTheNextRequestWithoutOne) {
  http->InitRequest("PUT", "/doc");
  http->AddHeader("Cookie", "secret-cookie");
  // The length is passed on its own because the body holds a zero byte, at which a C string would
  // end.
  http->AddContent("a\0b", 3);
  EXPECT_EQ(http->Send(), kHttpDone);
  // The suffix s makes a std::string of the whole literal; without it the comparison would stop at
  // the zero byte in the body.
  EXPECT_EQ(server.take().text,
            "PUT /doc HTTP/1.1\r\nCookie: secret-cookie\r\nContent-Length: 3\r\nHost: xcap.test\r\n"
            "User-Agent: XDM-Client/OMA1.0\r\n\r\na\0b"s);

  // The interim response and the final one arrive together, and the listener must hear of 200
  // alone. The length of 13 counts the zero byte: 6 + 1 + 6.
  server.say(
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nETag: \"7\"\r\nContent-Length: 13\r\n\r\nsecret\0answer"s);
  EXPECT_THAT(results.statuses, ElementsAre(200));
  EXPECT_EQ(results.body, "secret\0answer"s);
  EXPECT_STREQ(http->reasonPhrase(), "OK");
  EXPECT_STREQ(http->GetHeader("eT"), "\"7\"");
  // Both the cookie and the body contain this word, so one check shows that neither was logged.
  EXPECT_FALSE(log.contains("secret"));

  // The header that the user added stays for the next request, while the body and its length do
  // not. Joining the two texts makes one comparison prove that both are empty.
  send();
  const SipText second = server.take();
  EXPECT_EQ(second.header("Cookie"), "secret-cookie");
  EXPECT_EQ(second.header("Content-Length") + second.body(), "");
}

TEST_F(Http, RefusesTextsThatWouldBreakTheRequest) {
  EXPECT_EQ(http->InitRequest("GET /x", "/"), kHttpInvalid);
  EXPECT_EQ(http->InitRequest("GET", "/\nX: y"), kHttpInvalid);
  EXPECT_EQ(http->SetProtocolVersion("HTTP/1.1\r\nX: y"), kHttpInvalid);
  EXPECT_EQ(http->AddHeader("A", "b\nX: y"), 0u);
  EXPECT_EQ(http->AddHeader("X: y\r\nA", "b"), 0u);
  EXPECT_EQ(http->AddContent(std::string(8192, 'x').data(), 8192), 0u);

  // AddHeader takes the long value, and the request fails as a whole in Send. Nothing is sent and
  // the listener hears nothing; the failure is in Send's return value and again in that of the
  // next InitRequest.
  EXPECT_EQ(http->AddHeader("H0", std::string(10000, 'v').c_str()), 1u);
  EXPECT_EQ(send(), kHttpNetworkFailure);
  EXPECT_FALSE(server.take());
  EXPECT_THAT(results.statuses, IsEmpty());
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);
}

// Without Host and the body's length a server would read the body as the next request.
TEST_F(Http, ARequestWithoutRoomForHostOrLengthIsNotSent) {
  const auto fill = [this](int count) {
    for (int i = 0; i < count; ++i) http->AddHeader(("H" + std::to_string(i)).c_str(), "v");
  };
  // A request holds 20 headers. After 19 the extra one still fits and fills the last place; after
  // 20 it is refused. Either way no place is left for the headers that the connection must add, so
  // the body is refused and Send fails.
  for (const int userHeaders : {19, 20}) {
    open("xcap.test");
    http->InitRequest("PUT", "/doc");
    fill(userHeaders);
    EXPECT_EQ(http->AddHeader("Extra", "v"), userHeaders < 20 ? 1u : 0u);
    EXPECT_EQ(http->AddContent("abc", 3), 0u);
    EXPECT_EQ(http->Send(), kHttpNetworkFailure);
    EXPECT_FALSE(server.take()) << userHeaders;
  }

  // Host and User-Agent leave room for no Content-Length.
  open("xcap.test");
  // 18 headers and the two that the connection adds make 20. The request goes out without its
  // length, and the 411, which would otherwise be answered by a retry with the length, has to go
  // to the listener.
  http->InitRequest("POST", "/form");
  fill(18);
  http->Send();
  server.answer(411);
  EXPECT_FALSE(server.take());
  EXPECT_THAT(results.statuses, ElementsAre(411));
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpInvalid);
}

// The listener hears of a status exactly when the result is kHttpDone; the others show in the next
// InitRequest. 65736 is 65536 + 200, so a status cut to 16 bits would pass for a 200.
TEST_F(Http, EachStatusIsReportedOrLeftInTheResult) {
  const std::pair<int, rzHttpResult> cases[] = {
      {205, kHttpDone},    {206, kHttpIgnored},     {302, kHttpDone},         {304, kHttpDone}, {307, kHttpIgnored},
      {404, kHttpDone},    {417, kHttpDone},        {418, kHttpIgnored},      {503, kHttpDone}, {505, kHttpDone},
      {506, kHttpIgnored}, {600, kHttpBadResponse}, {65736, kHttpBadResponse}};
  for (const auto& [status, result] : cases) {
    results.statuses.clear();
    send();
    server.answer(status);
    EXPECT_EQ(results.statuses, result == kHttpDone ? std::vector{status} : std::vector<int>()) << status;
    EXPECT_EQ(http->InitRequest("GET", "/"), result) << status;
  }
}

TEST_F(Http, ResponsesThatOmitTheirBodyEndWithTheHeaders) {
  // The 70000 bytes announced here would be too many for a GET, and they never come. The response
  // to HEAD must end at the blank line, or the connection would wait for a body and not report.
  send("HEAD");
  server.say("HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n");
  send("GET");
  server.say("HTTP/1.1 304 Not Modified\r\nContent-Length: 12\r\n\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(200, 304));
}

TEST_F(Http, AHeaderMayBeEmpty) {
  send();
  server.say("HTTP/1.1 200 OK\r\nX-Empty:\r\nX-Blank: \t \r\nContent-Length: 2\r\n\r\nok");
  EXPECT_THAT(results.statuses, ElementsAre(200));
  // An empty header is present with an empty value, as opposed to the null that GetHeader gives
  // for one that is missing. The spaces and the tab of the second are trimmed away.
  EXPECT_STREQ(http->GetHeader("X-Empty"), "");
  EXPECT_STREQ(http->GetHeader("X-Blank"), "");
  EXPECT_EQ(results.body, "ok");
}

// RFC 9112, 6.3: without Content-Length or chunks the body ends where the connection does. "l" is only SIP's.
TEST_F(Http, ABodyWithoutALengthLastsUntilTheServerCloses) {
  send();
  // If "l" were taken for Content-Length, the body would be just "a" and the response would be
  // reported at once.
  server.say("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nl: 1\r\n\r\nab");
  // A blank line inside the body is data and must not be read as the end of another set of
  // headers.
  server.say("\r\n\r\nc");
  EXPECT_THAT(results.statuses, IsEmpty());
  server.hangUp();
  EXPECT_THAT(results.statuses, ElementsAre(200));
  EXPECT_EQ(results.body, "ab\r\n\r\nc");

  send();
  // A 204 has no body, so it is reported without waiting for the server to close.
  server.say("HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(200, 204));
}

TEST_F(Http, AnswersADigestChallengeThreeTimesAtMost) {
  // Answers at each report, with no limit of its own, so the limit that shows is the connection's.
  // The quote in the name checks that it is escaped in the header but hashed as it is.
  results.then = [](HttpConnection& connection) { connection.SetAuthResponse("al\"ice", "password", nullptr); };
  const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\", opaque=\"o\"\r\n";
  http->InitRequest("PUT", "/doc");
  http->AddContent("a\0b", 3);
  http->Send();
  server.answer(401, challenge);

  // Takes the first retry and refuses it in the same step. The client nonce is chosen by the
  // connection, so it has to be read from the request before the expected response can be
  // computed.
  const SipText retry = server.answer(401, challenge);
  const std::string cnonce = retry.authParameter("Authorization", "cnonce");
  // With auth-int the second hash covers the body too: method, URI and the hash of the body's
  // three bytes. The nonce count is 00000001 since the nonce is used for the first time.
  const std::string response =
      md5(md5("al\"ice:r:password") + ":n:00000001:" + cnonce + ":auth-int:" + md5("PUT:/doc:" + md5("a\0b"s)));
  EXPECT_EQ(retry.header("Authorization"),
            R"(Digest username="al\"ice",realm="r",uri="/doc",qop="auth-int",nonce="n",nc=00000001,cnonce=")" + cnonce +
                R"(",algorithm=MD5,response=")" + response + R"(",opaque="o")");
  EXPECT_FALSE(log.contains(response));

  EXPECT_TRUE(server.answer(401, challenge));
  EXPECT_TRUE(server.answer(401, challenge));
  EXPECT_FALSE(server.take());
  // The server refused four requests, the first and three retries. The fifth report comes without
  // another response, once the listener has tried to answer a fourth time.
  EXPECT_EQ(results.statuses.size(), 5u);
}

TEST_F(Http, TheSecondDigestFormAlsoAnswersThreeTimesAtMost) {
  results.then = [](HttpConnection& connection) { connection.SetLMAuthResponse("alice", "wrong", nullptr); };
  send();
  // Four rounds are the first request and its three retries; the take after them shows that no
  // fourth retry follows.
  for (int answer = 0; answer < 4; ++answer) {
    EXPECT_TRUE(server.answer(401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n")) << answer;
  }
  EXPECT_FALSE(server.take());
  // The parentheses matter: they make five elements of 401, where braces would make the two
  // elements 5 and 401.
  EXPECT_EQ(results.statuses, std::vector(5, 401));
}

// RFC 7616, 3.4: an answer holds the URI, nonce and count of its own request.
TEST_F(Http, CredentialsGoOnlyWithTheRequestThatTheyAnswer) {
  using Answer = void (HttpConnection::*)(const char*, const char*, const char*);
  // Each row names the header in which the answer has to appear. The two forms differ for a 407:
  // the first uses Proxy-Authorization, the second Authorization all the same.
  const std::tuple<int, Answer, const char*> cases[] = {
      {401, &HttpConnection::SetAuthResponse, "Authorization"},
      {407, &HttpConnection::SetAuthResponse, "Proxy-Authorization"},
      {407, &HttpConnection::SetLMAuthResponse, "Authorization"},
  };
  for (const auto& [status, answer, name] : cases) {
    open("xcap.test");
    http->AddHeader("X-Kept", "k");
    const std::string challenge =
        std::string(status == 401 ? "WWW" : "Proxy") + "-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n";
    send("GET", "/doc");
    server.answer(status, challenge);
    (http.get()->*answer)("alice", "password", nullptr);
    EXPECT_EQ(server.answer(200).authParameter(name, "uri"), "/doc") << name;

    send("GET", "/other");
    const SipText next = server.answer(status, challenge);
    // The credentials made for /doc are gone from the next request under either name, while the
    // user's own header stays. The challenge to this second request can then be answered anew,
    // with its own URI.
    EXPECT_EQ(next.header("Authorization") + next.header("Proxy-Authorization"), "") << name;
    EXPECT_EQ(next.header("X-Kept"), "k");
    (http.get()->*answer)("alice", "password", nullptr);
    EXPECT_EQ(server.take().authParameter(name, "uri"), "/other") << name;
  }
}

TEST_F(Http, TheSecondDigestFormSendsWhatItHashed) {
  // Long enough to show a nonce that is cut short in the header or in the hash, since the expected
  // texts use all 1500 characters.
  const std::string nonce(1500, 'n');
  send("GET", "/doc");
  server.answer(407, "Proxy-Authenticate: Digest realm=\"r\",cnonce=\"theirs\",qop=\"auth,auth-int\",nonce=\"" + nonce +
                         "\"\r\n");
  // The third argument is the name that goes into the hash, while the header carries the first one
  // as "sip:alice".
  http->SetLMAuthResponse("alice", "password", "other");

  const SipText retry = server.take();
  const std::string cnonce = retry.authParameter("Authorization", "cnonce");
  // Of the two qualities offered, the answer takes auth, so the second hash is of the method and
  // URI without a body.
  const std::string response =
      md5(md5("other:r:password") + ":" + nonce + ":00000001:" + cnonce + ":auth:" + md5("GET:/doc"));
  EXPECT_EQ(retry.header("Authorization"), R"(Digest username="sip:alice", realm="r", nonce=")" + nonce +
                                               R"(", uri="/doc", response=")" + response + R"(" ,cnonce=")" + cnonce +
                                               R"(" ,qop=auth, nc=00000001, algorithm=MD5)");
}

TEST_F(Http, CredentialsDoNotFollowARedirectToAnotherServer) {
  // Headers that tell who the user is. Some are spelled in another case than usual, as names must
  // be matched whatever their case.
  const char* secrets[] = {"authorization", "Proxy-Authorization",      "Cookie",
                           "Set-Cookie",    "X-3GPP-Intended-Identity", "x-xcap-asserted-identity",
                           "X-RCS-USER-ID", "X-VOLTE-USER-ID",          "X-RCS-SERVICE-TYPE-IMEI"};
  for (const char* name : secrets) http->AddHeader(name, "sip:alice@example.com");
  send();
  // Resolved against /a/b, "../c" becomes /c. The URL in the query is no more than text and must
  // not be mistaken for the target.
  server.answer(302, "Location: ../c?u=http://other.test/\r\n");
  const SipText same = server.answer(301, "Location: http://other.test/d\r\n");
  EXPECT_EQ(same.requestUri(), "/c?u=http://other.test/");
  for (const char* name : secrets) EXPECT_EQ(same.header(name), "sip:alice@example.com") << name;

  // This is the first request to reach the other host, so from here on the headers must be
  // missing. Its request line holds the whole URL, and Host names the new server.
  const SipText moved = other.answer(303, "Location: /e\r\n");
  EXPECT_EQ(moved.requestUri(), "http://other.test/d");
  EXPECT_EQ(moved.header("Host"), "other.test");
  for (const char* name : secrets) EXPECT_EQ(moved.header(name), "") << name;

  EXPECT_THAT(results.statuses, IsEmpty());
  // Three redirects have been followed unheard: to /c, to /d and to /e. The fourth is past the
  // limit, so its status goes to the listener and /fourth is not requested.
  EXPECT_TRUE(other.answer(302, "Location: /fourth\r\n"));
  EXPECT_THAT(results.statuses, ElementsAre(302));
  EXPECT_FALSE(other.take());
}

TEST_F(Http, SeeOtherTurnsAPostIntoAGetWithoutBody) {
  http->InitRequest("POST", "/form");
  http->AddContent("x=1", 3);
  http->Send();
  server.answer(303, "Location: /done\r\n");
  // Compared as a whole, so that a Content-Length or a body left over from the POST would show.
  EXPECT_EQ(server.take().text, "GET /done HTTP/1.1\r\nHost: xcap.test\r\nUser-Agent: XDM-Client/OMA1.0\r\n\r\n");
}

TEST_F(Http, AnUnusableLocationGoesToTheListener) {
  // A line break, a space and a quote would break the request line; the rest have a foreign
  // scheme, no host, an open bracket, a port above 65535, or a user part that makes another host
  // look like this one.
  for (const std::string location : {"/a\nX: y", "/a b", "/a\"b", "ftp://other.test/", "http:///x", "http://[::1/",
                                     "http://other.test:99999/", "http://xcap.test@other.test/"}) {
    results.statuses.clear();
    send();
    EXPECT_TRUE(server.answer(302, "Location: " + location + "\r\n"));
    EXPECT_THAT(results.statuses, ElementsAre(302)) << location;
    EXPECT_FALSE(server.take() || other.take()) << location;
  }
}

TEST_F(Http, RetriesAfterTheDelayThatTheServerOrTheTableGives) {
  send();
  server.take();
  for (int retry = 0; retry < 3; ++retry) {
    server.answer(503, "Retry-After: 10\r\n");
    // The two waits add up to 10 s, so the retry comes neither a millisecond early nor late.
    EXPECT_FALSE(server.take(9999ms));
    EXPECT_TRUE(server.take(1ms));
  }
  // Three retries have been spent, so the same response is now reported, although it asks for
  // another delay.
  server.answer(503, "Retry-After: 10\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(503));

  // The table belongs to the whole process, so its first entry is kept here and put back below.
  // The checks between are EXPECTs, which go on after a failure, so that the entry is restored
  // then too.
  const HttpRetryRule initial = std::exchange(sHttpErrDB[0], {.maxRetries = 2, .delaySeconds = 5});
  send();
  server.answer(404);
  EXPECT_TRUE(server.take(5s));
  // With a delay of zero the table asks for no retry, and the 500 goes to the listener.
  sHttpErrDB[0].delaySeconds = 0;
  server.answer(500);
  EXPECT_THAT(results.statuses, ElementsAre(503, 500));
  sHttpErrDB[0] = initial;

  send();
  server.answer(503, "Retry-After: 10\r\n");
  // A new request cancels the retry that is waiting. It is itself not sent, so the server must get
  // nothing at all.
  http->InitRequest("GET", "/next");
  EXPECT_FALSE(server.take(1min));
}

TEST_F(Http, LengthRequiredIsAnsweredWithTheLength) {
  send("POST");
  server.answer(411, "Connection: close\r\n");
  // The retry is made by the connection with no help from the listener, on a new connection since
  // the server closes the old one. A length of zero tells the server that there is no body.
  EXPECT_EQ(server.take().header("Content-Length"), "0");
}

TEST_F(Http, ARefusedConnectionIsReportedWithoutTheOldStatus) {
  // Held by pointer so that it can stop listening before the second request, which is then
  // refused.
  auto shortLived = std::make_unique<ScriptedServer>(world, "2001:db8::1", 8080);
  open("[2001:db8::1]:8080");
  send();
  shortLived->answer(200);
  shortLived.reset();
  send();
  world.settle();
  // The 0 stands for an end without a response. If the old status or headers were left in place,
  // the user would take the 200 for an answer to the second request.
  EXPECT_THAT(results.statuses, ElementsAre(200, 0));
  EXPECT_EQ(http->GetHeader("Content-Length"), nullptr);
}

TEST_F(Http, NothingIsSentWithoutAnAddress) {
  open("unknown.test");
  EXPECT_EQ(send(), kHttpDone);
  const KelNetAddr unused = rzKelInetPton("192.0.2.10");
  // A count of zero means that no address was found, whatever the pointer says. The address given
  // is one at which the server listens, so a connection that used it would show in the next line.
  HttpConnection::DnsLookUp(&unused, 0, http.get());
  EXPECT_FALSE(server.take());

  task.device().refusesNameQueries = true;
  // The name fails because its lookup is refused, the others because they are malformed. Port
  // 65616 is 65536 + 80: cut to 16 bits it would reach the server.
  for (const char* serverUri : {"xcap.test", "[2001:db8:::1]", "[2001:db8::1", "192.0.2.10:65616"}) {
    open(serverUri);
    EXPECT_EQ(send(), kHttpNetworkFailure) << serverUri;
  }

  // An empty port stands for the default one, and an address needs no lookup, so this works while
  // name queries are refused.
  open("192.0.2.10:");
  EXPECT_EQ(send(), kHttpDone);
  EXPECT_TRUE(server.take());
}

TEST_F(Http, EveryRequestEndsWithAReport) {
  // An unknown name, in the answer's two forms.
  open("unknown.test");
  EXPECT_EQ(send(), kHttpDone);
  world.settle();
  const KelNetAddr unused = rzKelInetPton("192.0.2.10");
  // Answers that come after the request has ended must not report it again, which is why a single
  // 0 is expected.
  HttpConnection::DnsLookUp(&unused, 0, http.get());
  HttpConnection::DnsLookUp(nullptr, 1, http.get());
  EXPECT_THAT(results.statuses, ElementsAre(0));
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);

  // A new data connection while the name is looked up.
  world.wire().setResolveDelay(1s);
  open("xcap.test");
  send();
  EXPECT_FALSE(server.take(500ms));
  // Falls into the one-second lookup, half of which has passed. The request must survive the
  // change and still go out.
  http->SetDataConnection(5, nullptr);
  EXPECT_TRUE(server.take(2s));
  world.wire().setResolveDelay(0ms);

  // A redirect to HTTPS, to a server that does not speak TLS.
  results.statuses.clear();
  send();
  server.answer(302, "Location: https://xcap.test:80/x\r\n");
  // The name is readable because the client sends it in the clear in its first handshake message.
  // It shows that a handshake was begun and not a plain request.
  EXPECT_TRUE(contains(server.take().text, "xcap.test"));
  server.say("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(0));
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);

  // A redirect to HTTPS, to a server that hangs up in the handshake.
  open("xcap.test");
  results.statuses.clear();
  send();
  server.answer(302, "Location: https://xcap.test:80/x\r\n");
  EXPECT_TRUE(contains(server.take().text, "xcap.test"));
  server.hangUp();
  EXPECT_THAT(results.statuses, ElementsAre(0));
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);

  // A redirect to HTTPS without TLS.
  open("xcap.test");
  results.statuses.clear();
  // Without its certificates TLS cannot start, so the redirected request ends before anything is
  // sent.
  task.device().trustedCertificates = "/nonexistent.pem";
  send();
  server.answer(302, "Location: https://xcap.test/x\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(0));
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);
  EXPECT_FALSE(server.take());
}

TEST_F(Http, AFailureThatReachesNoListenerShowsInTheResult) {
  // The server closes before the response or in its middle (a chunked body ends only with its last chunk), or sends
  // more than a response may hold.
  const std::pair<std::string, rzHttpResult> cases[] = {
      {"", kHttpNetworkFailure},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", kHttpNetworkFailure},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", kHttpNetworkFailure},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", kHttpNetworkFailure},
      {"HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n", kHttpBadResponse},
      {"HTTP/1.1 100 Continue\r\n\r\n", kHttpNetworkFailure},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", kHttpDone}};
  for (const auto& [said, result] : cases) {
    send();
    server.take();
    server.say(said);
    server.hangUp();
    EXPECT_EQ(http->InitRequest("GET", "/"), result) << said;
  }
  // Of all the rows just the last, a complete response, reaches the listener. The other results
  // were seen through InitRequest alone.
  EXPECT_THAT(results.statuses, ElementsAre(200));

  // HTTPS to a server that does not speak TLS, or that hangs up in the handshake.
  results.statuses.clear();
  open("xcap.test:80", kHttpSecure);
  send();
  EXPECT_TRUE(contains(server.take().text, "xcap.test"));
  server.say("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  // Reads the failure and at the same time prepares the request that the next line sends.
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);
  http->Send();
  EXPECT_TRUE(contains(server.take().text, "xcap.test"));
  server.hangUp();
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpNetworkFailure);
  EXPECT_THAT(results.statuses, IsEmpty());
}

TEST_F(Http, AClosedSocketEndsItsTlsSession) {
  open("xcap.test:80", kHttpSecure);
  send("GET", "/secret");
  server.take();
  server.hangUp();

  http->Send();
  // A connection that kept the old session would not begin with a new handshake. The server's name
  // must be there, and the path must not be readable.
  const std::string hello = server.take().text;
  EXPECT_TRUE(contains(hello, "xcap.test"));
  EXPECT_FALSE(contains(hello, "secret"));
}

TEST_F(Http, MayBeDeletedAtEveryStage) {
  // With these delays the lookup ends after 1 s and the connect after 2 s. The stages fall into
  // the lookup, the connect and the wait for a retry, as the request has arrived by 2.5 s and is
  // answered with a 503.
  world.wire().setResolveDelay(1s);
  world.wire().setConnectDelay(1s);
  for (const auto stage : {500ms, 1500ms, 2500ms}) {
    open("xcap.test");
    send();
    if (server.take(stage)) server.answer(503, "Retry-After: 1\r\n");
    http.reset();
    EXPECT_FALSE(server.take(1min));
  }

  open("xcap.test");
  // Deletes the connection from inside its own report. Two responses arrive in one piece, so the
  // connection must not go on to the second after the listener returns.
  results.then = [this](HttpConnection&) { http.reset(); };
  send();
  server.take(2s);
  server.say("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(200));
}

TEST_F(Http, HttpsNeverFallsBackToCleartext) {
  open("xcap.test:80", kHttpSecure);
  send("GET", "/secret");
  EXPECT_TRUE(contains(server.take().text, "xcap.test"));
  // An alert that could be continued, but is about the certificate.
  HttpConnection::HttpsTlsStatusCallback(nullptr, TLS_STATUS_CONNECTED,
                                         {kKelTlsInfoAlert, kKelTlsAlertSuspended, kKelTlsAlertWrongName}, http.get());
  // A plain response in the middle of the handshake must not be taken for the answer to the
  // request.
  server.say("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(log.contains("TLS_CONTROL_SESS_CONTINUE"));
  EXPECT_THAT(results.statuses, IsEmpty());

  http.reset();
  task.device().trustedCertificates = "/nonexistent.pem";
  open("xcap.test:80", kHttpSecure);
  // When TLS cannot start, Send fails at once. The URI points to the plain server's port, so a
  // fallback would be seen there.
  EXPECT_EQ(send("GET", "/secret"), kHttpNetworkFailure);
  EXPECT_FALSE(server.take());
}

// RFC 9112, 6.3: lengths that disagree leave no way to know where the response ends; a transfer coding other than
// chunked lasts until the close, whatever Content-Length says.
TEST_F(Http, FramesTheBodyAsTheServerWroteIt) {
  // A body of 44 bytes that looks like "ok" followed by a second response. Read with a length of 2
  // it would be split there, and the header inside it would show as a response's own.
  const std::string smuggled = "okHTTP/1.1 204 No Content\r\nX-Smuggled: 1\r\n\r\n";
  const std::string whole = std::to_string(smuggled.size());
  const struct {
    std::string headers;
    std::vector<int> heard;
    std::string body;
    rzHttpResult result;
  } cases[] = {
      {"Content-Length: 2\r\nContent-Length: " + whole + "\r\n", {}, "", kHttpBadResponse},
      {"Content-Length: " + whole + "\r\ncontent-length: 2\r\n", {}, "", kHttpBadResponse},
      {"Content-Length: 2, " + whole + "\r\n", {}, "", kHttpBadResponse},
      {"Content-Length: " + whole + "\r\nContent-Length: " + whole + "\r\n", {200}, smuggled, kHttpDone},
      {"Transfer-Encoding: gzip\r\nContent-Length: 2\r\n", {200}, smuggled + "rest", kHttpDone},
  };
  for (const auto& [headers, heard, body, result] : cases) {
    results.statuses.clear();
    results.body.clear();
    send();
    server.take();
    server.say("HTTP/1.1 200 OK\r\n" + headers + "\r\n" + smuggled);
    // Comes after the 44 bytes. Where the length is known it is not part of the body; where the
    // body lasts until the close it is.
    server.say("rest");
    server.hangUp();
    EXPECT_EQ(results.statuses, heard) << headers;
    EXPECT_EQ(results.body, body) << headers;
    EXPECT_EQ(http->GetHeader("X-Smuggled"), nullptr) << headers;
    EXPECT_EQ(http->InitRequest("GET", "/"), result) << headers;
  }
}

// RFC 9112, 9.3 and 9.6: an HTTP/1.0 server keeps the connection only when it says keep-alive; "close" among the
// options of Connection, in any case, closes it. RFC 9112, 6.1: Transfer-Encoding leaves the framing of an HTTP/1.0
// response in doubt, and so the connection is closed after it.
TEST_F(Http, AnswersAChallengeOnANewConnectionAfterTheServerClosesIt) {
  const std::string empty = "Content-Length: 0\r\n\r\n";
  const struct {
    // The challenge header is put between head and end. For chunked responses the end therefore
    // starts with the line break that closes the headers, followed by the last chunk.
    std::string head;
    std::string end;
    int connections;
  } cases[] = {
      {"HTTP/1.1 401 No\r\n", empty, 1},
      {"HTTP/1.1 401 No\r\nConnection: keep-alive, close\r\n", empty, 2},
      {"HTTP/1.1 401 No\r\nConnection: Keep-Alive\r\nConnection: CLOSE\r\n", empty, 2},
      {"HTTP/1.0 401 No\r\n", empty, 2},
      {"HTTP/1.0 401 No\r\nConnection: Keep-Alive\r\n", empty, 1},
      {"HTTP/1.1 401 No\r\nTransfer-Encoding: chunked\r\n", "\r\n0\r\n\r\n", 1},
      {"HTTP/1.0 401 No\r\nConnection: Keep-Alive\r\nTransfer-Encoding: chunked\r\n", "\r\n0\r\n\r\n", 2},
  };
  results.then = [](HttpConnection& connection) {
    // Answers challenges alone; the 200 that ends each case must not start another request.
    if (connection.GetStatusCode() == 401) connection.SetAuthResponse("alice", "password", nullptr);
  };
  for (const auto& [head, end, connections] : cases) {
    // A new server for each case, so that its count of connections covers this exchange only: 1 if
    // the retry used the same connection, 2 if it needed another.
    ScriptedServer fresh(world, "192.0.2.12", 80);
    open("192.0.2.12");
    results.statuses.clear();
    send();
    fresh.take();
    fresh.say(head + "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n" + end);
    EXPECT_NE(fresh.answer(200).header("Authorization"), "") << head;
    EXPECT_EQ(fresh.connections(), connections) << head;
    EXPECT_THAT(results.statuses, ElementsAre(401, 200)) << head;
  }
}

// RFC 9110, 15.2: an interim response says nothing of the connection, on which the final one follows.
TEST_F(Http, AnInterimResponseKeepsTheConnectionOpen) {
  for (const std::string interim :
       {"HTTP/1.0 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\nConnection: close\r\n\r\n"}) {
    results.statuses.clear();
    send();
    server.take();
    server.say(interim);
    server.say("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_THAT(results.statuses, ElementsAre(200)) << interim;
  }
}

// RFC 7616, 3.4: the answer to a challenge holds the URI and method of its request.
TEST_F(Http, ARedirectLeavesTheAnswerToTheChallengeBehind) {
  results.then = [](HttpConnection& connection) {
    if (connection.GetStatusCode() == 401) connection.SetAuthResponse("alice", "password", nullptr);
  };
  const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n";
  send("GET", "/doc");
  server.answer(401, challenge);
  // The retry carries credentials for /doc and is redirected. The request to /moved must come
  // without them, be challenged again and get an answer of its own; the listener hears both
  // challenges but not the redirect.
  EXPECT_EQ(server.answer(302, "Location: /moved\r\n").authParameter("Authorization", "uri"), "/doc");
  const SipText moved = server.answer(401, challenge);
  EXPECT_EQ(moved.requestUri(), "/moved");
  EXPECT_EQ(moved.header("Authorization"), "");
  EXPECT_EQ(server.answer(200).authParameter("Authorization", "uri"), "/moved");
  EXPECT_THAT(results.statuses, ElementsAre(401, 401, 200));
}

TEST_F(Http, ARefusedHeaderLeavesTheCredentialsAsTheyWere) {
  // The cast gives both elements one type, without which the list could not be deduced. One value
  // is missing and the other holds a line break, and AddHeader refuses both.
  for (const char* refused : {static_cast<const char*>(nullptr), "x\r\nX-Injected: 1"}) {
    open("xcap.test");
    send("GET", "/doc");
    server.answer(401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n");
    http->SetAuthResponse("alice", "password", nullptr);
    EXPECT_EQ(http->AddHeader("Authorization", refused), 0u);
    // The refused header must neither remove the generated credentials from the retry nor turn
    // them into a header of the user's, which would go out with the next request as well.
    EXPECT_NE(server.answer(200).header("Authorization"), "");
    send("GET", "/next");
    EXPECT_EQ(server.take().header("Authorization"), "") << (refused ? refused : "null");
  }
}

// An end that reaches the listener sets the result before it; what the listener starts from there keeps its own.
TEST_F(Http, TheResultBelongsToTheRequestUnderWay) {
  // Keeps the request that the listener starts in its connecting state, so that its result can be
  // told from that of the request before it.
  world.wire().setConnectDelay(1s);
  results.then = [](HttpConnection& connection) {
    connection.InitRequest("GET", "/next");
    connection.Send();
  };
  for (const std::string response : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\nab",
                                     "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\n\r\n"}) {
    open("192.0.2.10");
    results.statuses.clear();
    http->InitRequest("POST", "/form");
    // Fills the header list so that no Content-Length fits. The 411 of the last row then ends the
    // request instead of leading to a retry.
    for (int i = 0; i < 18; ++i) http->AddHeader(("H" + std::to_string(i)).c_str(), "v");
    http->Send();
    server.take(2s);
    server.say(response);
    server.hangUp();
    EXPECT_EQ(results.statuses.size(), 1u) << response;
    // This is the state of the listener's request. Were the old request's result stored after the
    // listener had returned, it would overwrite this one.
    EXPECT_EQ(http->InitRequest("GET", "/"), kHttpConnecting) << response;
  }
}

// Each way that an exchange ends, for a request that the user sent and for one that the connection sent by itself
// after a redirect or the user's answer to a challenge. The user hears of the second kind always, since nothing else
// tells of it.
class HttpEnds : public Http {
 protected:
  // The order matters: the values index the texts that the test below adds to its trace.
  enum class Origin { kUser, kRedirect, kChallenge };

  HttpEnds() { task.device().trustedCertificates = tls.trustedFile(); }

  // Puts a request to `target` under way, as `origin` makes it.
  void start(Origin origin, const std::string& target, const std::string& path = "/x") {
    // Deletes the old connection first, so that it cannot report into the cleared list or send
    // anything more.
    http.reset();
    results.statuses.clear();
    const auto [scheme, authority, found] = splitOnce(target, "://");
    const bool secure = scheme == "https";
    if (origin == Origin::kRedirect) {
      open("xcap.test");
      send();
      server.answer(302, "Location: " + target + path + "\r\n");
    } else {
      // The request is the user's own here, also where a challenge follows, and its Send result is
      // kept for the ends that happen inside Send.
      open(std::string(authority).c_str(), secure ? kHttpSecure : kHttpPlain);
      sent = send("GET", path.c_str());
    }
    world.settle();
    if (origin == Origin::kChallenge) {
      // Set for this one report and removed below, so that a later status is not answered with
      // credentials too.
      results.then = [](HttpConnection& connection) { connection.SetAuthResponse("alice", "password", nullptr); };
      const std::string challenge =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\nContent-Length: 0\r\n\r\n";
      secure ? tls.say(challenge) : server.say(challenge);
      // Lets the retry go out, or fail, before the report of the 401 is removed. What is left in
      // the list is the end of the retry itself, if it has already come.
      world.settle();
      // What the listener heard of the challenge itself.
      results.statuses.erase(results.statuses.begin());
      results.then = nullptr;
    }
    // Takes the request under way off the server, so that whatever a test finds there later was
    // sent in addition.
    server.take();
  }

  // Tells the connection that TLS is up although no handshake has been completed, so that its
  // attempt to send the request is refused.
  void tlsConnected() {
    HttpConnection::HttpsTlsStatusCallback(nullptr, TLS_STATUS_CONNECTED, {}, http.get());
    world.settle();
  }

  TlsServer tls{world, "192.0.2.10", 443, "xcap.test"};
  rzHttpResult sent = kHttpDone;
};

TEST_F(HttpEnds, EachEndIsHeardOrKeptAsItsTableSays) {
  // Gives no length, so the close decides where the body ends. The same text is a whole document
  // after a plain close or a closure alert, and a failure when TLS ends without the alert.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhalf a docu";
  const struct Case {
    const char* name;
    std::string target;
    std::function<void()> play;
    std::optional<int> ownHeard;  // nothing: the listener hears nothing of the user's own request
    rzHttpResult ownResult;
    // Not optional like the user's own, since an end of a request that the connection made is
    // always reported, with 0 if there was no response.
    int madeHeard;
    rzHttpResult madeResult;
  } cases[] = {
      {"no address", "http://unknown.test", [] {}, 0, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"connect refused", "http://192.0.2.12", [] {}, 0, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"TLS does not start", "https://xcap.test", [] {}, std::nullopt, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"handshake fails", "https://xcap.test:80", [this] { server.hangUp(); }, std::nullopt, kHttpNetworkFailure, 0,
       kHttpNetworkFailure},
      {"close before the response", "http://xcap.test", [this] { server.hangUp(); }, std::nullopt, kHttpNetworkFailure,
       0, kHttpNetworkFailure},
      {"close in a Content-Length body", "http://xcap.test",
       [this] {
         server.say("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab");
         server.hangUp();
       },
       std::nullopt, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"close ends the body", "http://xcap.test",
       [this, &head] {
         server.say(head);
         server.hangUp();
       },
       200, kHttpDone, 200, kHttpDone},
      {"closure alert ends the body", "https://xcap.test",
       [this, &head] {
         tls.say(head);
         tls.closeNotify();
         world.settle();
       },
       200, kHttpDone, 200, kHttpDone},
      {"closure alert in a chunked body", "https://xcap.test",
       [this] {
         // Two bytes of a chunk of five. Even a proper closure alert does not make such a body
         // complete.
         tls.say("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
         tls.closeNotify();
         world.settle();
       },
       std::nullopt, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"close without closure alert", "https://xcap.test",
       [this, &head] {
         tls.say(head);
         tls.hangUp();
         world.settle();
       },
       std::nullopt, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"request too long", "http://xcap.test", [] {}, std::nullopt, kHttpNetworkFailure, 0, kHttpNetworkFailure},
      {"send refused", "https://xcap.test:80", [this] { tlsConnected(); }, 0, kHttpNetworkFailure, 0,
       kHttpNetworkFailure},
      {"response nobody waits for", "http://xcap.test",
       [this] {
         server.answer(200);
         // A second response to one request. It must not be reported, and its Retry-After must not
         // cause a retry, which would arrive within the two seconds waited for.
         server.say("HTTP/1.1 503 Busy\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n");
         EXPECT_FALSE(server.take(2s));
       },
       200, kHttpDone, 200, kHttpDone},
  };
  for (const Case& c : cases) {
    for (const Origin origin : {Origin::kUser, Origin::kRedirect, Origin::kChallenge}) {
      const std::string_view name = c.name;
      // These two cases are picked out by their names, so a change of the text in the table must
      // be made here too.
      const bool noTls = name == "TLS does not start";
      const bool tooLong = name == "request too long";
      // A challenge comes from a server that has been reached.
      if (origin == Origin::kChallenge && (noTls || !c.target.ends_with("://xcap.test"))) continue;
      constexpr const char* kOrigins[] = {", the user's own", ", after a redirect", ", after a challenge"};
      SCOPED_TRACE(std::string(c.name) + kOrigins[static_cast<int>(origin)]);
      task.device().trustedCertificates = noTls ? "/nonexistent.pem" : tls.trustedFile();
      // At 9991 characters the request is too long from the start. After a challenge the path has
      // 9800, so that the first request still fits and the retry, longer by its credentials, does
      // not.
      const size_t pathLength = !tooLong ? 1 : origin == Origin::kChallenge ? 9800 : 9991;
      start(origin, c.target, "/" + std::string(pathLength, 'x'));
      c.play();
      world.settle();

      const bool own = origin == Origin::kUser;
      const std::optional<int> heard = own ? c.ownHeard : std::optional(c.madeHeard);
      EXPECT_EQ(results.statuses, heard ? std::vector{*heard} : std::vector<int>());
      if (heard) EXPECT_EQ(http->GetStatusCode(), *heard);
      // These end in the user's Send, which returns the result.
      if (own && (noTls || tooLong)) EXPECT_EQ(sent, c.ownResult);
      EXPECT_EQ(http->InitRequest("GET", "/"), own ? c.ownResult : c.madeResult);
      EXPECT_FALSE(server.take(1min));
    }
  }

  // The redirect limit ends only a request that a redirect made.
  start(Origin::kRedirect, "http://xcap.test");
  // The redirect inside start was the first. Two more are followed here, and the last one is past
  // the limit of three, so its 302 is reported.
  for (int redirect = 0; redirect < 3; ++redirect) server.answer(302, "Location: /again\r\n");
  EXPECT_THAT(results.statuses, ElementsAre(302));
  EXPECT_EQ(http->InitRequest("GET", "/"), kHttpInvalid);
}

// RFC 9112, 9.8: over TLS, a body that ends with the connection is whole only after the closure alert.
TEST(HttpsLoopback, ABodyThatEndsWithTheConnectionNeedsTheClosureAlert) {
  // Declared before everything else, so they are destroyed after it and cover the clean-up of the
  // world, the task and the server.
  LeakCheck leakCheck;
  LogCapture log;
  const std::unique_ptr<host::World> world = host::makeRealWorld();
  host::Task task{*world};
  host::Task::Scope scope{task};
  const uint16_t port = freePort();
  TlsServer server(*world, "127.0.0.1", port, "localhost");
  ASSERT_TRUE(server.listens());
  task.device().trustedCertificates = server.trustedFile();
  task.start();

  const std::string uri = "127.0.0.1:" + std::to_string(port);
  for (const bool alert : {true, false}) {
    Results results;
    HttpConnection http(uri.c_str(), 4096, kHttpSecure);
    http.SetListener(&results);
    http.InitRequest("GET", "/doc");
    http.Send();
    ASSERT_TRUE(pollUntil(*world, [&] { return contains(server.received(), "\r\n\r\n"); })) << alert;
    // Breaks off in the middle of an attribute and gives no length, so nothing but the closure
    // alert can tell the client whether this is all.
    server.say("HTTP/1.1 200 OK\r\nContent-Type: application/xcap-el+xml\r\n\r\n<list><entry uri=\"sip:al");
    if (alert) {
      server.closeNotify();
      ASSERT_TRUE(pollUntil(*world, [&] { return !results.statuses.empty(); }));
      // The alert vouches for the end, not for the content: the text is handed over as it came,
      // even though its XML is unfinished.
      EXPECT_EQ(results.body, "<list><entry uri=\"sip:al");
      EXPECT_EQ(http.InitRequest("GET", "/"), kHttpDone);
    } else {
      server.hangUp();
      // The listener hears nothing of this end, so there is no status to wait for; the count of
      // open profiles falling to zero shows that the connection has dealt with the close.
      ASSERT_TRUE(pollUntil(*world, [&] { return task.service<host::Profiles>().openCount() == 0; }));
      EXPECT_THAT(results.statuses, IsEmpty());
      EXPECT_EQ(http.InitRequest("GET", "/"), kHttpNetworkFailure);
    }
  }
  task.stop();
}

}  // namespace
}  // namespace vesk::test
