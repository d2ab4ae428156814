#include <iterator>

#include "base/Log.h"
#include "http/HttpConnection.h"

namespace {

// Of the user's own request the listener hears only some ends: the others show in the result of Send or of the next
// InitRequest. Of a request that the connection repeated by itself nothing else tells, so it hears every end. An end
// inside the user's Send is returned by it, and heard by no listener.
enum class Heard : uint8_t { kAlways, kOfRepeatsOnly };

// An end that a response brought leaves that response for the listener to read; the others leave status 0.
enum class Leaves : uint8_t { kResponse, kNoStatus };

}  // namespace

// Every exchange ends here, once. The result is stored before the listener hears, so that a request that the listener
// starts keeps its own; nothing of the old exchange happens after.
rzHttpResult HttpConnection::end(End how) {
  struct Rule {
    End end;
    rzHttpResult result;
    Heard heard;
    Leaves leaves;
  };
  static constexpr Rule kRules[] = {
      {End::kAnswered, kHttpDone, Heard::kAlways, Leaves::kResponse},
      {End::kIgnored, kHttpIgnored, Heard::kOfRepeatsOnly, Leaves::kResponse},
      {End::kUnreadable, kHttpBadResponse, Heard::kOfRepeatsOnly, Leaves::kNoStatus},
      {End::kNoAddress, kHttpNetworkFailure, Heard::kAlways, Leaves::kNoStatus},
      {End::kRefused, kHttpNetworkFailure, Heard::kAlways, Leaves::kNoStatus},
      {End::kNoTls, kHttpNetworkFailure, Heard::kOfRepeatsOnly, Leaves::kNoStatus},
      {End::kNoHandshake, kHttpNetworkFailure, Heard::kOfRepeatsOnly, Leaves::kNoStatus},
      {End::kCut, kHttpNetworkFailure, Heard::kOfRepeatsOnly, Leaves::kNoStatus},
      {End::kCannotBuild, kHttpNetworkFailure, Heard::kAlways, Leaves::kNoStatus},
      {End::kCannotSend, kHttpNetworkFailure, Heard::kAlways, Leaves::kNoStatus},
      {End::kNotRepeated, kHttpInvalid, Heard::kAlways, Leaves::kResponse},
  };
  static_assert(std::size(kRules) == static_cast<size_t>(End::kNotRepeated) + 1);
  static_assert([] {
    for (size_t row = 0; row < std::size(kRules); ++row) {
      if (static_cast<size_t>(kRules[row].end) != row) return false;
    }
    return true;
  }());

  const Rule& rule = kRules[static_cast<size_t>(how)];
  m_awaitingResponse = false;
  m_eResult = rule.result;
  if (rule.leaves == Leaves::kNoStatus) clearResponse();
  const bool heard = !m_inSend && (!m_sentByUser || rule.heard == Heard::kAlways);
  if (heard && m_pListener) m_pListener->NotifyHttpResult(this);
  return rule.result;
}

// A request that the connection sends again by itself: after a redirect, a challenge, 411 or a delay.
rzHttpResult HttpConnection::resend(const char* operation) {
  m_sentByUser = false;
  const rzHttpResult result = advance();
  if (result == kHttpNetworkFailure) {
    MAF_TRACE("HttpConnection::%s | Send() failed", operation);
  }
  return result;
}
