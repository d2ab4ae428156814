#include <array>

#include "base/Log.h"
#include "http/HttpConnection.h"

namespace {

struct EndRule {
  rzHttpResult result;
  // Whether the listener hears of it, after the user's own request or after one that the connection repeated. An end
  // inside the user's Send is returned by it instead.
  bool heardOfOwn;
  bool heardOfRepeat;
  // An end that a response brought leaves that response for the listener to read; any other leaves status 0.
  bool keepsResponse;
};

// In the order of HttpConnection::End.
constexpr std::array kEndRules = {
    EndRule{kHttpDone, true, true, true},              // kAnswered
    EndRule{kHttpIgnored, false, true, true},          // kIgnored
    EndRule{kHttpBadResponse, false, true, false},     // kUnreadable
    EndRule{kHttpNetworkFailure, true, true, false},   // kNoAddress
    EndRule{kHttpNetworkFailure, true, true, false},   // kRefused
    EndRule{kHttpNetworkFailure, false, true, false},  // kNoTls
    EndRule{kHttpNetworkFailure, false, true, false},  // kNoHandshake
    EndRule{kHttpNetworkFailure, false, true, false},  // kCut
    EndRule{kHttpInvalid, true, true, false},          // kCannotBuild
    EndRule{kHttpNetworkFailure, true, true, false},   // kCannotSend
    EndRule{kHttpInvalid, true, true, true},           // kNotRepeated
};

}  // namespace

// Every exchange ends here, once. The result is stored before the listener hears, so that a request that the listener
// starts keeps its own; nothing of the old exchange happens after.
rzHttpResult HttpConnection::end(End how) {
  static_assert(kEndRules.size() == static_cast<size_t>(End::kNotRepeated) + 1);
  const EndRule& rule = kEndRules[static_cast<size_t>(how)];
  m_awaitingResponse = false;
  m_eResult = rule.result;
  if (!rule.keepsResponse) clearResponse();
  const bool heard = !m_inSend && (m_sentByUser ? rule.heardOfOwn : rule.heardOfRepeat);
  if (heard && m_pListener) m_pListener->NotifyHttpResult(this);
  return rule.result;
}

// A request that the connection sends again by itself: after a redirect, a challenge, 411 or a delay.
rzHttpResult HttpConnection::resend(const char* operation) {
  m_sentByUser = false;
  const rzHttpResult result = advance();
  if (result == kHttpNetworkFailure || result == kHttpInvalid)
    MAF_TRACE("HttpConnection::%s | Send() failed", operation);
  return result;
}
