#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Export.h"
#include "imscore/sipcore/inc/rzMessageBodyInfo.h"
#include "platform/KelConfig.h"

namespace vesk {

class Authenticator;

// What the SIM has made of the last AKA challenge, when that was not a password.
enum class AkaState : std::uint32_t { kNone = 0, kResynchronise = 2, kNetworkRejected = 3 };

// A 401 or 407 that a request is answering.
struct ReceivedChallenge {
  int status = 0;
  std::string text;
  eRz_AuthScheme scheme = kAuthSchemeMd5;
  std::string password;
  std::uint32_t nonceCount = 0;  // the one used last
  AkaState akaState = AkaState::kNone;
  std::string auts;  // in Base64
};

// What a service keeps of one request until its outcome is known, so that it can send it again: the body, the
// challenges that it has met, and how often it has been re-sent.
class VESK_API KeptRequest {
 public:
  // Enough for a 407, a 401 and one resynchronisation. Without a bound, a wrong password would loop for ever.
  static constexpr int kMaxResends = 3;
  // A call or a subscription also has room for a stale nonce, and for an interval that the network wants longer.
  static constexpr int kMaxNegotiatedResends = 5;

  explicit KeptRequest(Authenticator& authenticator) : m_authenticator(authenticator) {}
  // Cancels the SIM's computation for this request, if there is one.
  ~KeptRequest();
  KeptRequest(const KeptRequest&) = delete;
  KeptRequest& operator=(const KeptRequest&) = delete;

  // Turns to a new request: forgets the challenges and the count, and cancels the SIM's computation. The body stays.
  void restart();

  // Counts one more automatic re-send; false when the request has had its share.
  bool countResend();
  // The re-send that was counted last is the final one.
  void allowNoFurtherResend();

  rzMessageBodyInfo& body() { return m_body; }
  const rzMessageBodyInfo& body() const { return m_body; }

  // At most one of a proxy and one of the far end, the newest last. A re-send answers all (RFC 3261, 22.3).
  std::vector<ReceivedChallenge>& challenges() { return m_challenges; }
  bool isChallenged() const { return !m_challenges.empty(); }
  bool waitsForSim() const;
  AkaState akaState() const { return isChallenged() ? m_challenges.back().akaState : AkaState::kNone; }

  Authenticator& authenticator() const { return m_authenticator; }

 private:
  Authenticator& m_authenticator;
  rzMessageBodyInfo m_body;
  std::vector<ReceivedChallenge> m_challenges;
  int m_resends = 0;
};

}  // namespace vesk
