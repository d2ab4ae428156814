// Whether a received request fits the dialog or transaction that it names (RFC 3261, 8.2 and 12.2.2). The request is
// known to have well-formed From, To, Call-ID, CSeq and Via headers.

#include <algorithm>
#include <iterator>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/VeskSipActiveObj.h"
#include "sip/inc/transaction/ResponseStatus.h"

using namespace vesk;
using namespace vesk::sip_status;

namespace {

constexpr int kValid = 0;

constexpr HeaderKey kParties[] = {"From", "To"};

constexpr std::string_view kMethodsThatNeedAMatch[] = {"BYE",    "PRACK", "UPDATE", "INFO",
                                                       "CANCEL", "REFER", "ACK",    "NOTIFY"};

int refusal(int statusCode, const char* reason) {
  SIP_ERROR("VeskSipActiveObj::rzSipValidateRequest | %s", reason);
  return statusCode;
}

// These two belong to the transaction of an earlier request, and bear its CSeq number.
bool followsUp(const SipConnection& request) { return request.hasMethod("ACK") || request.hasMethod("CANCEL"); }

bool hasTransactionFor(SipConnection& matching, SipConnection& request) {
  return isTransactionSlot(matching.rzSipValidateTransaction(&request));
}

// The CSeq number that passes is kept for the checks of order that follow.
int checkMethod(SipConnection& request) {
  // A method that nothing here knows (RFC 3261, 21.5.2).
  if (!SipConnection::rzSipValidateMethod(request.rzSipGetMethod())) {
    return refusal(kNotImplemented, "Method name in request URI not supported");
  }
  // RFC 3891, section 3.
  if (request.hasHeader("Replaces")) {
    if (!request.hasMethod("INVITE")) return refusal(kBadRequest, "Replaces header in Non-Invite Request is not Valid");
    if (request.headerValues("Replaces").size() != 1) {
      return refusal(kBadRequest, "No or More than one Replaces header is not valid");
    }
  }
  const auto cseq = request.cseq();
  if (!cseq || cseq->method != request.method()) {
    return refusal(kBadRequest, "method name in start line and CSeq do not match");
  }
  request.rzSipSetCallCSeqNum(static_cast<int>(cseq->number));
  return kValid;
}

int checkOrder(const SipConnection& request, const SipConnection& matching) {
  const SipDialog* dialog = matching.rzSipGetActiveDialog();
  if (!dialog) {
    if (!matching.hasHeader("CSeq")) return refusal(kServerError, "Matching CSEQ header is NULL");
    if (followsUp(request)) {
      SIP_TRACE("VeskSipActiveObj::rzSipValidateRequest | Received is No Mid-Dialog CANCEL/ACK request");
    }
    return kValid;
  }
  const bool isNewer = request.cseqNumber() > dialog->remoteCSeq();
  if (followsUp(request)) {
    SIP_TRACE("VeskSipActiveObj::rzSipValidateRequest | CSeq number %s",
              isNewer ? "greater for CANCEL/ACK: illegal" : "is less or equal for CANCEL/ACK");
    return kValid;
  }
  return isNewer ? kValid : refusal(kServerError, "Remote CSeq is less or equal than previous request. Illegal");
}

int checkUnrelated(const SipConnection& request) {
  if (std::find(std::begin(kMethodsThatNeedAMatch), std::end(kMethodsThatNeedAMatch), request.method()) !=
      std::end(kMethodsThatNeedAMatch)) {
    return refusal(kNoSuchTransaction, "Could not find matching connection: send 481");
  }
  if (!request.toTag().empty()) return refusal(kNoSuchTransaction, "tag found in To header of new req");
  SIP_TRACE("VeskSipActiveObj::rzSipValidateRequest | Received a New Request");
  return kValid;
}

bool hasPassedCheck(const SipConnection& message, const HeaderKey& name) {
  const HeaderStore::Header* header = message.headerStore().find(name);
  return header && header->isTopValueValid();
}

int checkMatchingIsSound(const SipConnection& request, const SipConnection& matching) {
  if (!matching.hasHeader("From")) return refusal(kServerError, "From header missing in matching conn");
  if (!matching.hasHeader("To")) return refusal(kServerError, "To header missing in matching conn");
  // Most often the request repeats them, and has just had them checked. A connection that has had its own checked
  // already, as one that a request has come to, needs nothing of the request.
  if (!hasPassedCheck(matching, "From") || !hasPassedCheck(matching, "To")) matching.takeValidMarks(request);
  for (const HeaderKey& name : kParties) {
    if (matching.validateHeader(name) != kErrNone) {
      return refusal(kBadRequest, "failure in parsing sipheader");
    }
  }
  return kValid;
}

int checkFollowUpInDialog(SipConnection& request, std::string_view requestToTag, SipConnection& matching,
                          const SipDialog& dialog) {
  const std::string_view matchingToTag = matching.toTag();
  if (matchingToTag.empty()) {
    return refusal(kServerError, "No tag param found in To Header of Matching connection: illegal");
  }
  if (matchingToTag != requestToTag) {
    return refusal(kNoSuchTransaction, "To tag does not match in CANCEL/ACK Request");
  }
  if (request.hasMethod("ACK") && dialog.isConfirmed()) {
    SIP_TRACE("VeskSipActiveObj::rzSipValidateRequest::2xx Send. Skipping Tranasction Validation for ACK");
  } else if (!hasTransactionFor(matching, request)) {
    return refusal(kNoSuchTransaction, "No mathing transaction found");
  }
  SIP_TRACE("VeskSipActiveObj::rzSipValidateRequest | CANCEL/ACK Validation is done");
  return kValid;
}

// The tags are read once, as each reading walks the parameters of the header.
int checkRelated(SipConnection& request, std::string_view requestFromTag, SipConnection& matching) {
  SipDialog* dialog = matching.rzSipGetActiveDialog();
  if (dialog && dialog->isTerminated() && !request.hasMethod("ACK") && !request.hasMethod("BYE")) {
    SIP_SERIOUS("VeskSipActiveObj::rzSipValidateRequest | Dialog is in terminated state");
    return kNoSuchTransaction;
  }
  if (const int status = checkMatchingIsSound(request, matching)) return status;
  const std::string_view matchingFromTag = matching.fromTag();
  if (matchingFromTag.empty()) return refusal(kServerError, "no tag param found in From header of Matching conn");
  if (followsUp(request) && requestFromTag != matchingFromTag) {
    return refusal(kNoSuchTransaction, "From tag does not match in CANCEL/ACK Request");
  }

  const std::string_view requestToTag = request.toTag();
  if (requestToTag.empty()) {
    if (!request.hasMethod("CANCEL")) return refusal(kBadRequest, "Received a Retransmitted Request");
    if (hasTransactionFor(matching, request)) return kValid;
    return refusal(kNoSuchTransaction, "No mathing transaction found for CANCEL");
  }
  if (!dialog) {
    if (!request.hasMethod("NOTIFY") || requestToTag == matchingFromTag) return kValid;
    return refusal(kNoSuchTransaction, "To tag of Notify does not match From tag of Sub/Ref Request");
  }
  if (followsUp(request)) return checkFollowUpInDialog(request, requestToTag, matching, *dialog);

  request.SetMidDialogConn(1);
  if (dialog->rzSipIsSameDialog(&request) != 1) return refusal(kNoSuchTransaction, "Dialog ID do not match");
  SIP_TRACE("VeskSipActiveObj::rzSipValidateRequest:: Dialog ID is Matched");
  return kValid;
}

}  // namespace

int VeskSipActiveObj::rzSipValidateRequest(SipConnection& request, SipConnection* matching) {
  if (const int status = checkMethod(request)) return status;
  if (const int status = matching ? checkOrder(request, *matching) : kValid) return status;
  const std::string_view fromTag = request.fromTag();
  if (fromTag.empty()) return refusal(kBadRequest, "no tag param found in From header of Received conn");
  return matching ? checkRelated(request, fromTag, *matching) : checkUnrelated(request);
}
