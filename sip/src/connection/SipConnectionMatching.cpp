// Which transaction or subscription of a connection a received message belongs to.

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/transaction/TransactionMatch.h"

using namespace vesk;

namespace {

constexpr std::string_view kMagicCookie = "z9hG4bK";
constexpr HeaderKey kMandatoryHeaders[] = {"f", "i", "t", "v", "CSeq"};

unsigned short slotOf(const RzSipTransaction* transaction) {
  return transaction ? static_cast<unsigned short>(transaction->id()) : kNoTransactionMatch;
}

bool hasBranch(const RzSipTransaction& transaction, std::string_view branch) {
  return !branch.empty() && transaction.branch() == branch;
}

bool hasCSeq(const RzSipTransaction& transaction, std::string_view cseq) {
  return isSameCSeq(transaction.cseq(), cseq);
}

// RFC 3261, 17.1.3.
unsigned short matchResponse(const SipConnection& stored, const SipConnection& response, const Via& via) {
  const RzSipTransaction* found = stored.transactions().find([&](const RzSipTransaction& candidate) {
    if (!hasBranch(candidate, via.branch)) return false;
    if (hasCSeq(candidate, response.headerValue("CSeq"))) return true;
    SIP_TRACE("***** SipConnection::rzSipValidateTransaction() | CSeq with Method Not MATCHED *****");
    return false;
  });
  if (found && hasCSeq(*found, stored.headerValue("CSeq"))) {
    SIP_TRACE("SipConnection::rzSipValidateTransaction | CSeq of Transaction matches with CSeq of matching connection");
  } else if (found) {
    SIP_TRACE("***** SipConnection::rzSipValidateTransaction() | Retransmitted 4xx after sending New Request *****");
  }
  return slotOf(found);
}

unsigned short matchPrack(const SipConnection& stored, const SipConnection& prack) {
  SIP_TRACE("~~~ SipConnection::rzSipValidateTransaction() | PRACK Request");
  RzSipTransaction* found = stored.transactions().find([&](const RzSipTransaction& candidate) {
    return acknowledges(prack.headerValue("RAck"), stored.headerValue("RSeq"), candidate.cseq());
  });
  if (found) {
    SIP_TRACE("~~~ SipConnection::rzSipValidateTransaction() | Stopping 183 TIMERS");
    found->stopTimerOfType(kTimerR);
  } else {
    SIP_TRACE("***** CSeq NOT MATCHED *****");
  }
  return slotOf(found);
}

// Both have the branch and the sequence number of the request that they refer to (RFC 3261, 9.2 and 17.2.3).
unsigned short matchAckOrCancel(const SipConnection& stored, const SipConnection& request, const Via& via) {
  const RzSipTransaction* found = stored.transactions().find([&](const RzSipTransaction& candidate) {
    SIP_TRACE("SipConnection::rzSipValidateTransaction() | ACK/BYE/CANCEL Request iTrCount = %d", candidate.id());
    const bool isSame = hasBranch(candidate, via.branch);
    SIP_TRACE("SipConnection::rzSipValidateTransaction() | CANCEL/ACK branch %s", isSame ? "matched" : "different");
    return isSame;
  });
  if (!found) return kNoTransactionMatch;
  const auto own = readCSeq(found->cseq());
  const auto received = request.cseq();
  return own && received && own->number == received->number ? slotOf(found) : kNoTransactionMatch;
}

unsigned short matchRepeatedRequest(const SipConnection& stored, const SipConnection& request) {
  const RzSipTransaction* found = stored.transactions().find(
      [&](const RzSipTransaction& candidate) { return hasCSeq(candidate, request.headerValue("CSeq")); });
  if (!found) SIP_TRACE("***** CSeq with Method Not MATCHED *****");
  return slotOf(found);
}

std::string_view cseqMethodOf(const SipConnection& message) {
  const auto cseq = message.cseq();
  return cseq ? cseq->method : std::string_view();
}

}  // namespace

unsigned short SipConnection::rzSipValidateTransaction(SipConnection* received) {
  if (!received) {
    SIP_ERROR("SipConnection::rzSipValidateTransaction : input parameter is null");
    return kNoTransactionMatch;
  }
  if (!received->hasHeader("Via")) {
    SIP_ERROR("SipConnection::rzSipValidateTransaction : via header not found");
    return kNoTransactionMatch;
  }
  const bool isResponse = received->rzSipGetStatusCode() != 0;
  SIP_TRACE("SipConnection::rzSipValidateTransaction | Received a Response : %d", received->rzSipGetStatusCode());
  SIP_TRACE("SipConnection::rzSipValidateTransaction | Received Via: %s", received->headerValue("Via"));
  if (!received->hasHeader("CSeq"))
    SIP_TRACE("SipConnection::rzSipValidateTransaction() PARSE ERROR  --- CSeq not set");

  if (!isResponse) {
    if (m_transactions.empty()) return kNoTransactionMatch;
    const std::string_view kind = cseqMethodOf(*received);
    if (kind == "PRACK" && cseqMethodOf(*this) != "PRACK") return matchPrack(*this, *received);
    if (kind != "ACK" && kind != "CANCEL") return matchRepeatedRequest(*this, *received);
    if (received->method().empty()) {
      SIP_ERROR("SipConnection::rzSipValidateTransaction() | method name is NULL");
      return kUnparsableForMatch;
    }
  }

  const Via* via = transactionVia(received->topVia());
  if (!via) {
    SIP_ERROR("SipConnection::rzSipValidateTransaction::VIA PARSING FAILED");
    return kUnparsableForMatch;
  }
  return isResponse ? matchResponse(*this, *received, *via) : matchAckOrCancel(*this, *received, *via);
}

unsigned short SipConnection::GetTransIDForCurrentBranchParam() {
  if (!hasHeader("Via")) {
    SIP_SERIOUS("SipConnection::GetTransIDForCurrentBranchParam  | No Via Header/Strdup Failed");
    VeskSetLastErrorCode(kErrNoMemory);
    return kNoTransactionMatch;
  }
  const std::string_view branch = topViaBranch();
  return slotOf(m_transactions.find([&](const RzSipTransaction& candidate) { return hasBranch(candidate, branch); }));
}

const char* SipConnection::rzGetHostFromViaHeader(const char* via) {
  const std::string_view text = viewOf(via);
  const auto parsed = text == headerValue("Via") ? asTransactionVia(topVia()) : readTransactionVia(text);
  if (!parsed) {
    SIP_ERROR("SipConnection::rzGetHostFromViaHeader| m_pSipAddress is NULL");
    return nullptr;
  }
  m_viaHost = parsed->host;
  return m_viaHost.c_str();
}

int SipConnection::rzSipCheckMandatoryHeaders() {
  for (const HeaderKey& name : kMandatoryHeaders) {
    const std::string_view value = headerValue(name);
    if (value.empty()) return 0;
    if (validateHeader(name) != kErrNone) {
      SIP_ERROR("SipConnection::rzSipCheckMandatoryHeaders | Header value validation failed");
      return 0;
    }
  }

  // The values are present, so each is a C string of the store. The branch is kept for the matching that follows.
  if (!topViaBranch().starts_with(kMagicCookie)) {
    // Only a refused request looks again, to tell which of the two faults it has.
    if (findParameter(headerValue("Via"), "branch")) {
      SIP_ERROR("SipConnection::rzSipCheckMandatoryHeaders | branch in via does not start with magic cookie");
    } else {
      SIP_ERROR("SipConnection::rzSipCheckMandatoryHeaders | branch not present in via header");
    }
  } else if (!rzValidateCallId(headerValue("Call-ID").data())) {
    SIP_ERROR("SipConnection::rzSipCheckMandatoryHeaders |  Call-id header validation failed");
  } else if (!rzValidateCSeqNumber(headerValue("CSeq").data())) {
    SIP_ERROR("SipConnection::rzSipCheckMandatoryHeaders |  CSeq header validation failed");
  } else {
    return 1;
  }
  return 0;
}

int SipConnection::rzSipMatchNotifyEvent(SipConnection* notify) {
  if (!notify) {
    SIP_ERROR("SipConnection::rzSipMatchNotifyEvent| Input parameter NULL");
  } else if (!notify->hasHeader("Event")) {
    SIP_ERROR("SipConnection::rzSipMatchNotifyEvent | Notify recieved with no Event");
  } else if (const char* subscribed = rzSipGetSubscribeEvent(); !subscribed) {
    SIP_ERROR("SipConnection::rzSipMatchNotifyEvent | no event header in Sub/Ref connection");
  } else if (!isSubscribedEvent(notify->headerValue("Event"), subscribed)) {
    SIP_ERROR("SipConnection::rzSipMatchNotifyEvent | Events do not match");
  } else {
    SIP_TRACE("SipConnection::rzSipMatchNotifyEvent | Events matched with Sub/Ref conn - %x", this);
    return 1;
  }
  return 0;
}
