#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imscore/sipcore/inc/KeptRequest.h"
#include "platform/KelAuth.h"

class MirelConfig;
class SipClientConnection;
class SipCommonComponentsBase;
class SipConnection;

namespace vesk {

// How the services differ in authentication.
struct AuthPolicy {
  enum class Algorithms {
    kPasswordOnly,  // answers with the password, whatever algorithm a challenge names
    kMd5AndAka,
    kMd5AkaAndCave,
  };
  enum class Scheme {
    kOwn,        // a stored challenge is answered by the scheme of the challenge that this service met last
    kShared,     // by the configuration's scheme, which each challenge sets
    kSharedMd5,  // likewise, but answering a stored challenge sets that scheme to MD5 first
  };

  // The class name in log lines.
  const char* service = "";
  Algorithms algorithms = Algorithms::kMd5AndAka;
  Scheme scheme = Scheme::kOwn;
  // Once challenged, all later requests of the service carry credentials, under the header that the challenge asked
  // for. Otherwise a new request has them only with initial authorization, or while its connection shows a 401 or 407.
  bool keepsAnswering = false;
  // Of one request, whatever the responses that ask for them.
  int maxResends = KeptRequest::kMaxResends;
};

enum class ChallengeVerdict {
  kAnswer,       // send the request again now
  kNeedsSim,     // the SIM has to compute the password first
  kMissing,      // the response has no usable challenge
  kUnsupported,  // an algorithm that the service does not know
  kTooMany,      // the request has been re-sent often enough
};

enum class SimOutcome {
  kPassword,
  kResynchronise,    // the re-sent request carries auts
  kNetworkRejected,  // the re-sent request carries an empty response
  kFailed,
  kUnusable,  // a result without the data that it needs, or of a length that cannot be right
};

// Digest (RFC 2617), AKA (RFC 3310, RFC 4169) and CAVE for all requests of one service. What belongs to a single
// request is in its KeptRequest; the last challenge and its nonce count are shared through the configuration.
class Authenticator {
 public:
  Authenticator(SipCommonComponentsBase& service, const AuthPolicy& policy) : m_service(service), m_policy(policy) {}
  ~Authenticator() { cancelComputations(); }
  Authenticator(const Authenticator&) = delete;
  Authenticator& operator=(const Authenticator&) = delete;

  SipCommonComponentsBase& service() const { return m_service; }
  const char* serviceName() const { return m_policy.service; }
  int maxResends() const { return m_policy.maxResends; }

  // Also forgets the SIM's last password.
  void setPassword(std::string_view password);

  // Reads the challenge of a 401 or 407, stores it for the configuration, and counts the re-send that it asks for.
  ChallengeVerdict accept(SipConnection& response, KeptRequest& request);

  // Gives a request that is about to be sent its credentials: answers to its own challenges if it has met any, else an
  // answer to the stored challenge or the initial header, as far as policy and configuration call for one. The digest
  // covers the kept body. False when credentials are due and the request has no Request-URI.
  bool authorize(SipClientConnection& connection, KeptRequest& request);
  // Only the initial header, if the configuration calls for it.
  void addInitialCredentials(SipClientConnection& connection);

  // Hands a request to the SIM and tracks it until takeSimResult or a cancel. False when the platform refuses it.
  bool compute(const KelAuthRequest& request);
  bool isComputing(const void* owner) const;
  void cancelComputation(const void* owner);
  void cancelComputations();
  // Applies the SIM's answer to the newest challenge of `request`.
  SimOutcome takeSimResult(KeptRequest& request, eAUTH_MSG outcome, const RzAuthResult* result);

 private:
  std::optional<eRz_AuthScheme> schemeOf(std::string& challenge) const;
  int statusToAnswerAhead(SipClientConnection& connection, const MirelConfig& config) const;
  bool answerOwnChallenges(SipClientConnection& connection, MirelConfig& config, KeptRequest& request);
  bool answerAhead(SipClientConnection& connection, MirelConfig& config, ReceivedChallenge stored,
                   std::string_view body);
  std::uint32_t nextNonceCount(MirelConfig& config) const;
  bool answer(SipClientConnection& connection, MirelConfig& config, const ReceivedChallenge& challenge,
              std::string_view body) const;
  static void rzSipHandleAKAFailure(SipClientConnection& connection, ReceivedChallenge& challenge);

  SipCommonComponentsBase& m_service;
  const AuthPolicy m_policy;
  std::string m_pPassword;
  // Stands in for the password while the last challenge is one for the SIM.
  std::optional<std::string> m_simPassword;
  eRz_AuthScheme m_lastScheme = kAuthSchemeNone;
  int m_nChallengeStatus = 0;
  std::vector<RzAUTHUserData> m_computations;
};

}  // namespace vesk
