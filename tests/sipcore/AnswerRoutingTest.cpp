// Where the answers to a received INVITE go, and how often, when nothing acknowledges them (RFC 3261, 13.3.1.4 and
// 18.2.2; RFC 3262, 3).

#include <algorithm>

#include "sip/inc/syntax/HeaderText.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using host::Protocol;

constexpr const char* kCarolIp = "192.0.2.3";
constexpr const char* kDaveIp = "192.0.2.4";

class AnswerRouting : public ServiceFlow {
 protected:
  AnswerRouting() { start(); }

  // All that bob hears of an INVITE answered with `status` until every timer has given up on it.
  std::vector<SipText> unacknowledgedAnswers(const std::string& via, int status) {
    bob.request("INVITE", {.headers = {"Via: " + via, "Supported: 100rel"}});
    bob.expect(100);
    SipRequestHandler* call = above.lastHandler();
    if (isGone) bob.closeConnections();
    EXPECT_EQ(answer(call, status, "v=0\r\n"), 1);
    std::vector<SipText> answers = bob.drain(40s);
    above.closeHandlers();
    return answers;
  }

  bool isGone = false;
  Peer carol{world, host::makeAddress(kCarolIp, kSipPort), host::makeAddress(kAliceIp, kSipPort)};
  Peer dave{world, host::makeAddress(kDaveIp, kSipPort), host::makeAddress(kAliceIp, kSipPort)};
};

// bob sends from behind a NAT, so the sent-by is not his address; any received that he writes himself is forged.
TEST_F(AnswerRouting, EachAnswerGoesBackTheWayOfItsRequestToItsSourceAsOftenAsItsKindIsRepeated) {
  const std::string forgeries[] = {"", std::string(";received=") + kCarolIp,
                                   std::string(";received=") + kCarolIp + ";received=" + kDaveIp};
  // 2xx: T1, 3 T1, 7 T1, then every T2 until 64 x T1. A reliable 1xx: doubling from T1 until 64 x T1, then a 504.
  // Another final response: as the 2xx over UDP (Timer G), once over TCP.
  struct Kind {
    int status;
    size_t overUdp;
    size_t overTcp;
    int last;
  };
  const Kind kinds[] = {{200, 11, 11, 200}, {183, 7, 7, 504}, {486, 11, 1, 486}};
  int serial = 0;
  for (const Protocol protocol : {Protocol::kUdp, Protocol::kTcp}) {
    bob.use(protocol);
    for (const bool gone : {false, true}) {
      if (gone && protocol == Protocol::kUdp) continue;
      isGone = gone;
      for (const Kind& kind : kinds) {
        for (const std::string& forged : forgeries) {
          const std::string via = std::string(protocol == Protocol::kTcp ? "SIP/2.0/TCP" : "SIP/2.0/UDP") +
                                  " 10.0.0.9:5060" + forged + ";branch=z9hG4bK-nat" + std::to_string(++serial);
          SCOPED_TRACE(testing::Message() << via << (gone ? ", connection gone" : "") << ": " << kind.status);
          const std::vector<SipText> answers = unacknowledgedAnswers(via, kind.status);
          ASSERT_FALSE(answers.empty());
          const auto copies = std::count_if(answers.begin(), answers.end(),
                                            [&](const SipText& answer) { return answer.status() == kind.status; });
          EXPECT_EQ(static_cast<size_t>(copies), protocol == Protocol::kTcp ? kind.overTcp : kind.overUdp);
          EXPECT_EQ(answers.back().status(), kind.last);
          for (const SipText& answer : answers) {
            EXPECT_EQ(answer.overTcp(), protocol == Protocol::kTcp) << answer.status();
            EXPECT_EQ(parameterValue(answer.header("Via"), "received"), kBobIp);
          }
          carol.expectSilence();
          dave.expectSilence();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk::test
