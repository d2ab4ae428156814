#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/kel/Device.h"
#include "host/kel/Milenage.h"
#include "tests/support/Peer.h"

namespace vesk::test {

inline constexpr const char* kAlicePassword = "circle of life";

// The card with the keys of 3GPP TS 35.207, test set 1.
host::SimCard testSimCard();

// A server that challenges alice and checks her answers, with arithmetic of its own.
class Authority {
 public:
  // 401 for the far end, 407 for a proxy.
  explicit Authority(int status) : m_status(status) {}

  int status() const { return m_status; }
  const char* credentialsHeader() const { return m_status == 401 ? "Authorization" : "Proxy-Authorization"; }
  // What the answer to the last challenge is computed from.
  const std::string& password() const { return m_password; }

  // What a reply needs to be a new challenge. An empty nonce is made up.
  Extras challenge(const std::string& qop = "auth", const std::string& nonce = {});
  // "AKAv1-MD5" or "AKAv2-MD5", for testSimCard(). The card accepts a sequence number above its own.
  Extras akaChallenge(const std::string& algorithm, uint64_t sequenceNumber, const std::string& qop = "auth");

  // Whether the request answers the last challenge with the right digest, and a nonce count that it has not used.
  testing::AssertionResult accepts(const SipText& request);
  // The card's sequence number, if the request asks for resynchronisation with an authentic AUTS and a fitting digest.
  std::optional<uint64_t> resynchronisation(const SipText& request) const;

 private:
  Extras compose(const std::string& algorithm, const std::string& qop);
  std::string expectedResponse(const SipText& request, const std::string& password) const;

  int m_status;
  unsigned m_serial = 0;
  std::string m_nonce;
  std::string m_qop;
  std::string m_password;
  std::string m_lastNonceCount;
  host::Milenage::Block m_rand{};
};

}  // namespace vesk::test
