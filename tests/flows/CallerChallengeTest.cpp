// Answering 401 and 407 on a client connection.

#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/RzMd5.h"
#include "tests/flows/CallerFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;

// The explicit length keeps all seven bytes. Built from the literal alone, the string would end at
// the embedded zero and hold only two characters, so code that cuts a password at a zero byte
// would go unnoticed.
const std::string kPassword("se\0cret", 7);

// The response that a server computes from the request as it arrived.
std::string serverResponse(const SipText& request, const char* header, std::string_view password) {
  // Every input except the password is read back from the header that arrived, so a parameter
  // changed on its way to the wire makes the digests differ.
  const auto field = [&](const char* name) { return request.authParameter(header, name); };
  const std::string qop = field("qop");
  const std::string ha1 = md5Hex({field("username"), ":", field("realm"), ":", password});
  // Only auth-int adds the body hash. The leading colon is part of the value, so for auth or no
  // qop the second hash covers just method:uri.
  const std::string body = qop == "auth-int" ? ":" + md5Hex({request.body()}) : "";
  const std::string ha2 = md5Hex({request.method(), ":", field("uri"), body});
  // Without qop this stays empty and the digest takes the older form HA1:nonce:HA2, with no count,
  // cnonce or qop in it.
  const std::string counted = qop.empty() ? "" : field("nc") + ":" + field("cnonce") + ":" + qop + ":";
  return md5Hex({ha1, ":", field("nonce"), ":", counted, ha2});
}

class CallerChallenge : public CallerFlow {
 protected:
  // Fills a credentials record the way an application would and hands it to the call, without
  // sending anything. Request URI and method are taken from the call at this moment, so a test has
  // to set them first.
  void answer(int status, const std::string& challenge, const std::string& user, const std::string& password,
              bool withLength = true) {
    // The record holds raw pointers, so release() detaches each copy from its temporary owner,
    // which would otherwise free it at the end of the statement.
    const auto copy = [](std::string_view text) { return copyText(MemoryCategory::kSip, text).release(); };
    rzCredentialsStruct record;
    record.m_pAuthChallange = copy(challenge);
    record.m_pUsername = copy(user);
    record.m_pPassword = reinterpret_cast<unsigned char*>(copy(password));
    // Zero tells the call that the length was not given; the password bytes themselves are copied
    // either way.
    record.m_passwordLength = withLength ? static_cast<std::uint32_t>(password.size()) : 0;
    record.m_pCnonce = copy("c0ffee");
    record.m_pDigestURI = copy(call->requestUri());
    record.m_pNonceCount = copy("00000001");
    record.m_pMethod = copy(call->method());
    // Callers use this helper before any response has come in, so the status is set by hand, and
    // before the credentials are. The tests expect 401 to lead to Authorization and 407 to
    // Proxy-Authorization.
    call->rzSipSetStatusCode(static_cast<short>(status));
    call->setCredentials(&record);
  }
};

TEST_F(CallerChallenge, InviteIsSentAgainWithCredentialsThatItsAckRepeats) {
  const struct {
    short status;
    const char* challenge;
    const char* credentials;
  } cases[] = {{401, "WWW-Authenticate", "Authorization"}, {407, "Proxy-Authenticate", "Proxy-Authorization"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    statuses.clear();
    prepare("INVITE", {{"Content-Type", "application/sdp"}});
    // Five bytes, the last two being 0 and 1. Comparing the bodies and the auth-int digest later
    // shows that the body is neither cut at the zero nor lost when the request is sent again.
    call->openContentOutputStream()->write("v=0\0\1", 5);
    call->setCredentials("alice", "stale", "ims");
    // Second password for the same user and realm. It must replace the first, or the digest check
    // below fails.
    call->setCredentials("alice", "secret", "ims");
    const auto first = transmit(*call);
    // For 401 the nonce is n%41401. The escape has to come back as written; decoding it would give
    // nA401 and another digest.
    const std::string challenge = "Digest realm=\"ims\",nonce=\"n%41" + std::to_string(c.status) + "\"";
    const auto refusal = bob.reply(first, c.status, {.headers = {std::string(c.challenge) + ": " + challenge}});
    // The ACK of the refusal has to be taken before the INVITE that follows can be expected.
    bob.expect("ACK");

    call->rzBuildAndSend(call->getHeader(c.challenge), c.status);
    const auto second = bob.expect("INVITE");
    for (const char* name : {"From", "To", "Call-ID", "Content-Type"}) {
      EXPECT_EQ(second.header(name), first.header(name)) << name;
    }
    EXPECT_EQ(second.cseq(), first.cseq() + 1);
    EXPECT_EQ(second.body(), first.body());
    EXPECT_EQ(second.authParameter(c.credentials, "nonce"), "n%41" + std::to_string(c.status));
    // The challenge offers no qop, yet auth-int is expected, so the digest also covers the body.
    EXPECT_EQ(second.authParameter(c.credentials, "qop"), "auth-int");
    EXPECT_EQ(second.authParameter(c.credentials, "response"), serverResponse(second, c.credentials, "secret"));

    // A late copy of the refusal arrives while the second INVITE is open. Its ACK must carry the
    // first CSeq, and the status must not be reported again, which the list of statuses confirms.
    bob.repeat(refusal);
    EXPECT_EQ(bob.expect("ACK").cseq(), first.cseq());
    bob.reply(second, 200);
    EXPECT_EQ(acknowledge().header(c.credentials), second.header(c.credentials));
    bob.expectSilence(5min);
    EXPECT_THAT(statuses, ElementsAre(c.status, 200));
    EXPECT_FALSE(log.contains(second.authParameter(c.credentials, "response")));
  }
}

TEST_F(CallerChallenge, RequestSentAgainHasTheApplicationsHeadersAsTheyWereLeft) {
  prepare("MESSAGE");
  for (const char* value : {"*;+a", "*;+b", "*;+c"}) EXPECT_EQ(call->addHeader("Accept-Contact", value), 0);
  // One call takes away one value, the newest. Adding a, b, c puts each value in front, giving c,
  // b, a; after the removal b, a remain, and both requests must show them in that order.
  call->removeHeader("Accept-Contact");
  EXPECT_EQ(call->addHeader("Subject", "gone"), 0);
  call->removeHeader("Subject");
  call->setCredentials("alice", "secret", "ims");
  const auto first = transmit(*call);
  bob.reply(first, 401, {.headers = {"WWW-Authenticate: Digest realm=\"ims\",nonce=\"n\""}});

  call->rzBuildAndSend(call->getHeader("WWW-Authenticate"), 401);
  const auto second = bob.expect("MESSAGE");
  EXPECT_NE(second.header("Authorization"), "");
  for (const SipText& request : {first, second}) {
    EXPECT_THAT(request.values("Accept-Contact"), ElementsAre("*;+b", "*;+a"));
    EXPECT_EQ(request.header("Subject"), "");
  }
}

TEST_F(CallerChallenge, ForkOfTheChallengedInviteAcknowledgesTheNextOne) {
  for (const int status : {200, 486}) {
    SCOPED_TRACE(status);
    const auto first = place("INVITE");
    call->setCredentials("alice", "secret", "ims");
    // The provisional response comes before the challenge, so a fork exists already when the
    // INVITE is sent again. The count of one below shows that the answer to the second INVITE does
    // not leave another beside it.
    bob.reply(first, 183);
    bob.reply(first, 407, {.headers = {R"(Proxy-Authenticate: Digest realm="ims",nonce="n")"}});
    bob.expect("ACK");

    call->rzBuildAndSend(call->getHeader("Proxy-Authenticate"), 407);
    const auto second = bob.expect("INVITE");
    bob.reply(second, status);
    // A 200 is acknowledged by the application through acknowledge(), a 486 by the stack unasked.
    // Both ACKs must repeat the credentials of the second INVITE.
    const auto ack = status == 200 ? acknowledge() : bob.expect("ACK");
    EXPECT_EQ(call->forkCount(), 1U);
    EXPECT_EQ(ack.cseq(), second.cseq());
    EXPECT_EQ(ack.header("Proxy-Authorization"), second.header("Proxy-Authorization"));
    if (status != 200) continue;

    const auto bye = sendIn(*dialog(), "BYE");
    // The dialog counts on from the INVITE that was accepted, not from the one that was
    // challenged.
    EXPECT_EQ(bye.cseq(), second.cseq() + 1);
    bob.reply(bye, 200);
  }
}

TEST_F(CallerChallenge, RequestInADialogComesAgainBehindThoseSentMeanwhile) {
  bob.reply(place("INVITE"), 200);
  acknowledge();
  const DialogRef session(dialog());
  const auto challenged = sendIn(*session.get(), "INFO");
  const auto later = sendIn(*session.get(), "INFO");
  bob.reply(later, 200);
  bob.reply(challenged, 407, {.headers = {R"(Proxy-Authenticate: Digest realm="ims",nonce="n")"}});

  // The first entry is the challenged INFO; the one sent later has already been answered.
  SipClientConnection& info = *requests.front();
  info.setCredentials("alice", "secret", "ims");
  info.rzBuildAndSend(info.getHeader("Proxy-Authenticate"), 407);
  const auto again = bob.expect("INFO");
  // If the challenged INFO had CSeq n, the later one took n+1, so the repeat must be n+2. Adding
  // one to its own old number would use n+1 twice.
  EXPECT_EQ(again.cseq(), later.cseq() + 1);
  bob.reply(again, 200);
}

TEST_F(CallerChallenge, RequestInADialogIsSentAgainAlongItsRouteSet) {
  bob.reply(place("INVITE"), 200, {.headers = {"Record-Route: <sip:far;lr>,<sip:near;lr>"}});
  acknowledge();
  const DialogRef session = dialog();
  const char* challenge = R"(Digest realm="ims",nonce="n")";
  // BYE has to come last, because its 200 ends the dialog that the INVITE still needs.
  for (const char* method : {"INVITE", "BYE"}) {
    SCOPED_TRACE(method);
    const auto first = sendIn(*session, method);
    bob.reply(first, 407, {.headers = {std::string("Proxy-Authenticate: ") + challenge}});
    // A refused INVITE brings an ACK and a refused BYE does not, so whatever has arrived is
    // discarded before the repeat is expected.
    bob.drain();
    requests.back()->setCredentials("alice", "secret", "ims");
    requests.back()->rzBuildAndSend(challenge, 407);

    const auto second = bob.expect(method);
    for (const char* name : {"From", "To", "Call-ID", "Route"}) EXPECT_EQ(second.header(name), first.header(name));
    EXPECT_EQ(second.requestUri(), first.requestUri());
    EXPECT_EQ(second.cseq(), first.cseq() + 1);
    bob.reply(second, 200);
    EXPECT_EQ(statuses.back(), 200);
  }
  EXPECT_TRUE(session->isTerminated());
}

TEST_F(CallerChallenge, PasswordWithoutLengthIsTextOnlyForANamedAlgorithmOtherThanAka) {
  // The second member is the password the digest must be built from. With no length, the text
  // counts only for the named MD5; for AKAv1-MD5 and for no algorithm the hash covers alice:ims:
  // with nothing after it.
  const std::pair<std::string, const char*> cases[] = {
      {",algorithm=MD5", "secret"}, {",algorithm=AKAv1-MD5", ""}, {"", ""}};
  for (const auto& [algorithm, hashed] : cases) {
    prepare("MESSAGE");
    answer(401, R"(Digest realm="ims",nonce="n")" + algorithm, "alice", "secret", false);
    const auto message = transmit(*call);
    bob.reply(message, 200);
    EXPECT_EQ(message.authParameter("Authorization", "response"), serverResponse(message, "Authorization", hashed));
  }
}

// The cases combine percent escapes, reserved characters and a nonce of 600 characters, each under
// both statuses, to show that nothing is decoded, escaped again or cut short.
TEST_F(CallerChallenge, DigestIsWholeAndCoversWhatGoesOnTheWire) {
  const struct {
    std::string nonce;
    std::string more;
    std::string user;
    const char* uri;
  } cases[] = {
      {"n", "", "alice", "sip:bob@host"},
      {"n%250D%250A", ",qop=\"auth-int\"", "al%69ce#1@ims", "sip:*31#@host"},
      {std::string(600, 'n'), ",qop=\"auth\",algorithm=AKAv1-MD5", "a b@ims", "sip:a%20b@host"},
  };
  for (const auto& c : cases) {
    for (const auto& [status, header] : {std::pair(401, "Authorization"), std::pair(407, "Proxy-Authorization")}) {
      SCOPED_TRACE(c.uri);
      prepare("MESSAGE");
      // Must precede answer(), which copies the request URI into the digest.
      call->rzSipSetRequestURI(c.uri);
      answer(status, "Digest realm=\"ims\",nonce=\"" + c.nonce + "\"" + c.more, c.user, kPassword);
      const auto message = transmit(*call);
      bob.reply(message, 200);
      EXPECT_EQ(message.header(header), call->latestCredentials());
      EXPECT_EQ(message.authParameter(header, "nonce"), c.nonce);
      EXPECT_EQ(message.authParameter(header, "response"), serverResponse(message, header, kPassword));
    }
  }
}

TEST_F(CallerChallenge, ValuesHaveTheirFixedForm) {
  const std::string challenge = R"(Digest opaque="o", qop="auth,auth-int", nonce="n", realm="r")";
  prepare("REGISTER");
  answer(401, challenge, "u", "p");
  // Of the two qop values offered, auth is chosen. The parameters follow a fixed order whatever
  // the order in the challenge, and algorithm=MD5 is written although the challenge names none.
  EXPECT_THAT(std::string(call->headerValue("Authorization")),
              testing::MatchesRegex(R"(Digest username="u",realm="r",uri="sip:ims.example.com",qop=auth,nonce="n",)"
                                    R"(nc=00000001,cnonce="c0ffee",algorithm=MD5,response="[0-9a-f]{32}",opaque="o")"));

  config().SetAuthScheme(kAuthSchemeCave);
  answer(401, challenge, "u", "\x01\xab\xff\x77");
  // The response is the first three password bytes in upper-case hex: 01 AB FF gives 01ABFF, and
  // the fourth byte, 77, is left out. No qop, count or cnonce appears.
  const std::string cave =
      R"(Digest username="u",realm="r",uri="sip:ims.example.com",nonce="n",algorithm=MD5,response="01ABFF",opaque="o")";
  EXPECT_EQ(call->headerValue("Authorization"), cave);
  // Two bytes are too few for this scheme. No new credentials result, and the header keeps its
  // earlier value.
  answer(401, challenge, "u", "\x01\xab");
  EXPECT_EQ(call->latestCredentials(), nullptr);
  EXPECT_EQ(call->headerValue("Authorization"), cave);

  const std::string token = "token=\"" + std::string(400, 't') + "\"";
  // For REGISTER the token goes into Authorization with the user name added; for MESSAGE it goes
  // into Proxy-Authorization without one. Its 400 characters must survive whole.
  call->setTokenCredentials(("IMS_GPRS_SCHEMA " + token).c_str(), "u", "REGISTER");
  EXPECT_EQ(call->headerValue("Authorization"), "IMS_GPRS_SCHEMA username=\"u\", " + token);
  call->setTokenCredentials(("IMS_GPRS_SCHEMA " + token).c_str(), "u", "MESSAGE");
  EXPECT_EQ(call->headerValue("Proxy-Authorization"), "IMS_GPRS_SCHEMA " + token);

  char* response = nullptr;
  call->setCredentials(R"(Digest realm="r",nonce="n")", "u", "p", "c", "uri", "00000001", "GET", "body", "x",
                       &response);
  // Takes over the returned buffer, so it is released even when the check below fails.
  const Text owned(response);
  // The argument x lands between the URI and the body hash, and auth-int is used although the
  // challenge offers no qop.
  EXPECT_EQ(response, md5Hex({md5Hex({"u:r:p"}), ":n:00000001:c:auth-int:", md5Hex({"GET:uri:x:", md5Hex({"body"})})}));
}

TEST_F(CallerChallenge, RealmArraysAreReadUpToTheirEndOrTheirFirstFault) {
  prepare("REGISTER");
  const char* passwords[] = {"p1", "p2", nullptr};
  // The three arrays run in parallel up to a null. The empty second user is the fault: the pair
  // for r1 stays stored, r2 is not stored, and the call reports an invalid argument.
  const char* users[] = {"u1", "", nullptr};
  const char* realms[] = {"r1", "r2", nullptr};
  call->setCredentials(passwords, users, realms);
  EXPECT_EQ(call->GetLastErrorCode(), kErrInvalidArgument);
  EXPECT_EQ(call->rzSipGetCredentialsForMatchingRealm("r1")->password, "p1");
  // Realms are compared with regard to case.
  EXPECT_EQ(call->rzSipGetCredentialsForMatchingRealm("R1"), nullptr);
  EXPECT_EQ(call->rzSipGetCredentialsForMatchingRealm("r2"), nullptr);
}

TEST_F(CallerChallenge, NonceCountStartsAgainUnlessTheStoredNonceIsTheSame) {
  const struct {
    std::string stored;
    const char* count;
  } cases[] = {
      {R"(Digest realm="r",nonce="n")", "00000007"},
      {R"(Digest realm="r",nonce="older")", "00000000"},
      {R"(Digest realm="r")", "00000000"},
      {"Digest nonce=\"" + std::string(500, 'n') + "\"", "00000000"},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    config().SetAuthHeader(c.stored.c_str(), kMirelNormal);
    config().SetNc("00000007", kMirelNormal);
    // Set to something other than MD5 so that the change made by a challenge without an algorithm
    // can be seen.
    config().SetAuthScheme(kAuthSchemeAkaV1);
    statuses.clear();
    bob.reply(place("OPTIONS"), 401, {.headers = {R"(WWW-Authenticate: Digest realm="r",nonce="n")"}});
    EXPECT_THAT(statuses, ElementsAre(401));
    EXPECT_STREQ(config().GetNc(kMirelNormal), c.count);
    EXPECT_EQ(config().GetAuthScheme(), kAuthSchemeMd5);
  }
}

TEST_F(CallerChallenge, NextNonceReplacesTheStoredOneUnlessMalformed) {
  start();
  config().SetAuthHeader(R"(Digest nonce="old")", kMirelNormal);
  // The first value replaces old with new. The other two, with a comma inside the quotes and with
  // a quote left open, must leave new in place, so their order after the first matters.
  for (const std::string value : {R"(qop=auth, nextnonce="new")", R"(nextnonce="a,b")", R"(nextnonce="open)"}) {
    bob.reply(place("OPTIONS"), 200, {.headers = {"Authentication-Info: " + value}});
    EXPECT_STREQ(config().GetAuthHeader(kMirelNormal), R"(Digest nonce="new")");
  }
}

TEST_F(CallerChallenge, InviteFailsAtOnceWhenItsRefusalIsOfNoUseButAcknowledgesEachCopy) {
  // A challenge without a nonce, one whose quote is never closed, and a 422 with a Min-SE of 10 or
  // with none. In each case the application sees a transaction timeout in place of the status
  // received.
  const std::pair<int, const char*> cases[] = {{401, R"(WWW-Authenticate: Digest realm="r")"},
                                               {407, R"(Proxy-Authenticate: Digest nonce="open)"},
                                               {422, "Min-SE: 10"},
                                               {422, "Subject: no Min-SE"}};
  for (const auto& [status, header] : cases) {
    SCOPED_TRACE(header);
    statuses.clear();
    const auto refusal = bob.reply(place("INVITE", {{"Supported", "timer"}}), status, {.headers = {header}});
    const auto ack = bob.expect("ACK");
    EXPECT_THAT(statuses, ElementsAre(kStatusTransactionTimeout));

    // The transaction has to outlive the reported failure to answer this copy with an identical
    // ACK, without a second report, and must be gone after the silence.
    bob.repeat(refusal);
    EXPECT_EQ(bob.expect("ACK").text, ack.text);
    bob.expectSilence(5min);
    EXPECT_THAT(statuses, ElementsAre(kStatusTransactionTimeout));
    EXPECT_TRUE(call->transactions().empty());
  }
}

}  // namespace
}  // namespace vesk::test
