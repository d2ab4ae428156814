/*
 * Digest responses are computed from parameters set one at a time in an RzSipDigest and compared
 * with fixed results, along with the chosen qop, the nonce count and the hash accumulator. The
 * fixture supplies a full set of parameters that tests extend or cut, while the nonce tests also
 * read the shared configuration.
 */
#include "sip/inc/connection/RzSipDigest.h"
#include "tests/connection/MessageTest.h"

namespace vesk::test {
namespace {

// The example of RFC 2617, section 3.5.
class Digest : public MessageTest {
 protected:
  // The default leaves nothing out, because the response is not among the parameters in the table;
  // a parameter that is left out is set to null.
  static RzSipDigest example(RZ_SIP_DIGEST_AUTH_PARAM leftOut = RZ_SIP_AUTH_RESPONSE) {
    const std::pair<RZ_SIP_DIGEST_AUTH_PARAM, const char*> parameters[] = {
        {RZ_SIP_AUTH_USERNAME, "Mufasa"},
        {RZ_SIP_AUTH_PASSWORD, "Circle Of Life"},
        {RZ_SIP_AUTH_REALM, "testrealm@host.com"},
        {RZ_SIP_AUTH_NONCE, "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
        {RZ_SIP_AUTH_METHOD, "GET"},
        {RZ_SIP_AUTH_URI, "/dir/index.html"},
        {RZ_SIP_AUTH_NC, "00000001"},
        {RZ_SIP_AUTH_CNONCE, "0a4f113b"},
    };
    RzSipDigest digest;
    for (const auto& [id, value] : parameters) digest.rzAuthSetParamValue(id, id == leftOut ? nullptr : value);
    return digest;
  }
};

TEST_F(Digest, FollowsTheOfferedQop) {
  // With both values offered auth wins, and a list with an unknown value gives the same response
  // as no offer.
  const struct {
    const char* offered;
    RZ_SIP_QOP_TYPE chosen;
    const char* response;
  } cases[] = {
      {"auth", RZ_SIP_QOP_AUTH, "6629fae49393a05397450978507c4ef1"},
      {"auth,auth-int", RZ_SIP_QOP_AUTH, "6629fae49393a05397450978507c4ef1"},
      {"auth-int", RZ_SIP_QOP_AUTH_INT, "5e6610ecf9ba3017a4870ad48e3ad30b"},
      {nullptr, RZ_SIP_QOP_NONE, "670fd8c2df070c60b045671b8b24ff02"},
      {"auth,other", RZ_SIP_QOP_NONE, "670fd8c2df070c60b045671b8b24ff02"},
  };
  for (const auto& c : cases) {
    RzSipDigest digest = example();
    digest.rzAuthSetParamValue(RZ_SIP_AUTH_QOP, c.offered);
    EXPECT_STREQ(digest.FillAuthorization(), c.response);
    EXPECT_EQ(digest.qopType(), c.chosen);
    EXPECT_FALSE(log.contains(c.response));
  }
  EXPECT_FALSE(log.contains("Circle"));
}

TEST_F(Digest, HashesBinaryKeysAndBodiesWhole) {
  RzSipDigest digest = example();
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_QOP, "auth-int");
  // The explicit lengths carry the bytes after the NUL into the hash.
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_PASSWORD, "k\0y", 3);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_ENTITY_BODY, "b\0dy", 4);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_EXTRA_A2, "more");
  EXPECT_STREQ(digest.FillAuthorization(), "649b9a45adcf101377779609446c432c");
}

TEST_F(Digest, NeedsTheInputsOfItsQop) {
  for (const auto id : {RZ_SIP_AUTH_USERNAME, RZ_SIP_AUTH_REALM, RZ_SIP_AUTH_NONCE, RZ_SIP_AUTH_METHOD, RZ_SIP_AUTH_URI,
                        RZ_SIP_AUTH_NC, RZ_SIP_AUTH_CNONCE}) {
    RzSipDigest digest = example(id);
    // Without a qop the response does not need nc and cnonce; once auth is set, a lack of either
    // prevents it.
    EXPECT_EQ(digest.FillAuthorization() != nullptr, id == RZ_SIP_AUTH_NC || id == RZ_SIP_AUTH_CNONCE) << id;
    digest.rzAuthSetParamValue(RZ_SIP_AUTH_QOP, "auth");
    EXPECT_EQ(digest.FillAuthorization(), nullptr) << id;
  }
}

TEST_F(Digest, CountsNoncesInHexadecimal) {
  // The count wraps from ffffffff to zero, and an empty one counts as zero.
  for (const auto& [before, after] : {std::pair{"000000ff", "00000100"}, {"ffffffff", "00000000"}, {"", "00000001"}}) {
    KelText<9> count{};
    count = before;
    RzSipDigest::IncrementNcByOne(count.bytes, kMirelEmergency);
    EXPECT_EQ(count.view(), after);
    EXPECT_EQ(config().emergency.nonceCount.view(), after);
  }
}

TEST_F(Digest, AccumulatorWrapsAround) {
  DigestData accumulator{60, {}};
  // From position 60 of 64, the characters 0 to 3 fill the end and the other six start again at
  // the front, so the length becomes 6.
  RzSipDigest::CopyData("0123456789", &accumulator, 10);
  EXPECT_EQ(accumulator.length, 6);
  EXPECT_EQ(accumulator.data[63], '3');
  EXPECT_EQ(accumulator.data[0], '4');
}

TEST_F(Digest, NextNonceReplacesOnlyTheNonce) {
  const std::string before = "Digest cnonce=\"c\",username=\"" + std::string(300, 'u') + "\",nonce=";
  // The cnonce stands first, so a search for nonce= that ignored where a name begins would change
  // the wrong parameter.
  config().normal.authHeader = before + "\"old\",nc=00000005";
  config().normal.nonceCount = "00000005";

  newRequest()->rzSipUpdateNonceValue("old");
  EXPECT_EQ(config().normal.nonceCount.view(), "00000005");
  newRequest()->rzSipUpdateNonceValue("fresh");
  EXPECT_EQ(config().normal.nonceCount.view(), "00000000");
  EXPECT_EQ(config().normal.authHeader.view(), before + "\"fresh\",nc=00000005");
}

}  // namespace
}  // namespace vesk::test
