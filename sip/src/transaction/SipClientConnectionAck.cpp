// The ACK: the application's for a 2xx (RFC 3261, 13.2.2.4), and the stack's for any other final response (17.1.1.3).

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/mirel/RzImsCommonData.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk::sip_status;

namespace {

constexpr const char* kRequirementHeaders[] = {"Require", "Proxy-Require"};

}  // namespace

void SipClientConnection::initAck() { initAck(rzSipGetStatusCode()); }

void SipClientConnection::initAck(int status) {
  const MirelConfig::RecordReading reading(config());
  const auto refuse = [this](VESK_EXCEPTION_CODES error) {
    VeskSetLastErrorCode(error);
    rzSetIsValidSipMessage(0);
  };
  const bool isFinal = vesk::isSuccess(status) || vesk::isFailure(status);
  if (!isFinal || transactionType() != RZ_SIP_INVITE_TRANSACTION) {
    SIP_ERROR("SipClientConnection::initAck Ack for non-invite request is not allowed");
    return refuse(kErrNotAllowed);
  }
  // The main connection of a first INVITE has no dialog of its own, only that of the response that it shows.
  const SipDialog* dialog = rzSipGetActiveDialog() ? rzSipGetActiveDialog() : receiveDialog();

  dropOutputStream();
  rzSipSetMethodName("ACK");
  rzSipSetAllHeadersToNotNeeded();
  for (const char* name : {"From", "To", "Call-ID"}) rzSipSetThisHeader(name);
  setAckVia(status);
  setOwnHeader("CSeq", "CSEQ", std::to_string(cseqNumber()) + " ACK");
  rzSipInitMaxForwardsHeader();
  if (dialog && dialog->privacy() && !replaceHeader("Privacy", dialog->privacy())) {
    SIP_ERROR("SipClientConnection::initAck| rzSipSetHeader on RZ_SIP_PRIVACY_STR failed.");
  }
  if (!routeAck(status, dialog)) return refuse(kErrGeneral);

  const auto& credentials = m_credentials.inviteHeader();
  if (!credentials.name.empty()) replaceTopValue(credentials.name.c_str(), credentials.value);
  if (vesk::isSuccess(status) && !requireSecurityAgreement()) return refuse(kErrNotAllowed);
  setOwnHeader("Content-Length", "content-length", "0");
  rzSipAddAppSpecificHeaders(kSipRequests);
  VeskSetLastErrorCode(kErrNone);
}

// A value of the stack's, which no earlier one of the application's may overlay.
void SipClientConnection::setOwnHeader(const char* name, const char* logName, std::string_view value) {
  if (!replaceHeader(name, value)) SIP_ERROR("SipClientConnection::initAck| rzSipSetHeader on %s failed.", logName);
  rzRemoveHeaderInTempArray(name);
}

// The Via that the request went out with, also when this connection shows a response by now.
std::string SipClientConnection::requestVia() const { return vesk::withoutParameter(headerValue("Via"), "received"); }

void SipClientConnection::setAckVia(int status) {
  if (!hasHeader("Via")) return;
  // Only the ACK of a failure belongs to the INVITE's transaction (RFC 3261, 17.1.1.3 and 13.2.2.4).
  if (!vesk::isSuccess(status)) return setOwnHeader("Via", "COMP_VIA", requestVia());

  // A repeated 2xx finds this connection by the branch of its INVITE.
  const std::string inviteBranch(vesk::viewOf(rzSipGetBranchValue()));
  rzSipInitViaHeader();
  if (!inviteBranch.empty()) companion()->rzSipSetBranchValue(inviteBranch.c_str());
}

bool SipClientConnection::routeAck(int status, const SipDialog* dialog) {
  if (vesk::isFailure(status)) {
    if (const char* route = GetInviteRoute(); route && !replaceHeader("Route", route)) {
      SIP_ERROR("SipClientConnection::initAck| rzSipSetHeader on ROUTE failed.");
    }
    return true;
  }
  if (!dialog) {
    if (hasHeader("Route")) rzSipSetThisHeader("Route");
    return true;
  }
  if (dialog->routeRequest(*this)) {
    // It goes to the dialog's remote target, which need not be where the INVITE went.
    if (outboundProxy().empty()) aimAtNextHop();
    return true;
  }
  SIP_ERROR("SipClientConnection::initAck| no contact in dialog cannot set request uri");
  return false;
}

bool SipClientConnection::requireSecurityAgreement() {
  RzImsCommonData* imsData = RzImsCommonData_SO::Instance();
  if (!imsData) {
    IMS_SERIOUS("SipClientConnection::initAck| Critical member NULL");
    return false;
  }
  if (vesk::viewOf(imsData->RzImsGetSecurityVerify(configId())).empty()) return true;
  for (const char* name : kRequirementHeaders) replaceHeader(name, "sec-agree");
  return true;
}

// The stack's own ACK.

int SipClientConnection::CreateNewConnAndSendAck(int status, SipClientConnection* child) {
  const vesk::CallScope scope;
  vesk::Owned<SipClientConnection> ack(child ? CreateDuplicateClientConnection() : nullptr);
  if (!ack) {
    SIP_ERROR("SipClientConnection::CreateNewConnAndSendAck | Create DuplicateClientConnection Failed or Input NULL");
    return 0;
  }
  const SipClientConnection* main = child->mainConnection();
  ack->setTransportType(main ? main->transportType() : kTransportUdp);
  child->rzSipCopyConnectionInfo(ack.get());
  if (vesk::isFailure(status)) ack->rzSipSetReqURI(child->rzSipGetRequestURI());

  ack->initAck(status);
  // Each repeat of a 2xx gets the same ACK (RFC 3261, 13.2.2.4), body and headers included, which only the listener's
  // own text holds. It goes where the dialog sends, as the listener's did.
  if (vesk::isSuccess(status) && !m_acceptedAck.empty() && child->toTag() == m_acceptedAckTag) {
    ack->setRetransmissionText(m_acceptedAck);
  }
  const int result = ack.release()->sendOwnRequest();
  return result == vesk::kSent || result == vesk::kSendWaitsForDns || result == vesk::kSendWaitsForQuery ? 1 : 0;
}

void SipClientConnection::keepAcceptedAck(std::string_view text) {
  if (!m_isAnswerKept) return;
  m_acceptedAck = text;
  m_acceptedAckTag = toTag();
}

SipClientConnection* SipClientConnection::CreateDuplicateClientConnection() {
  if (headerStore().size() == 0) {
    SIP_ERROR("SipClientConnection::CreateDuplicateClientConnection | Headers are not present..Returning");
    return nullptr;
  }
  auto copy = vesk::make<SipClientConnection>(kRequestSender);
  if (!copy) {
    SIP_SERIOUS("SipClientConnection::CreateDuplicateClientConnection | new failed");
    VeskSetLastErrorCode(kErrNoMemory);
    return nullptr;
  }
  rzSipCopyConnectionInfo(copy.get());
  if (const char* route = GetInviteRoute()) copy->replaceHeader("Route", route);
  if (privacy()) copy->replaceHeader("Privacy", m_privacy);
  copy->rzSipSetAllHeadersToNotNeeded();

  if (const char* name = rzSipGetMethod()) copy->rzSipSetMethodName(name);
  if (SipDialog* dialog = rzSipGetActiveDialog()) copy->rzSetDialog(dialog);
  copy->rzSipSetMainClientConn(mainConnection());
  copyInviteContextTo(*copy);
  return copy.release();
}

// What an ACK for this connection's INVITE is made from.
void SipClientConnection::copyInviteContextTo(SipClientConnection& other) const {
  copyRoadTo(other);
  other.rzSipSetReInviteConn(rzSipGetReInviteConn());
  other.setSipLocalPort(getSipLocalPort());
  other.rzSipSetRemotePort(rzSipGetRemotePort());
  other.rzSipSetCallCSeqNum(static_cast<int>(cseqNumber()));
  other.rzSipSetTransType(transactionType());
  if (const char* route = GetInviteRoute()) other.SetInviteRoute(route);
  other.m_credentials.setInviteHeader(m_credentials.inviteHeader());
}

int SipClientConnection::rzSipStoreACKInTransaction(const char* text, unsigned short length) {
  if (!text || length == 0) {
    SIP_ERROR("SipClientConnection::rzSipStoreACKInTransaction | Input parametrs NULL/n_iMsgLength is zero");
    return 0;
  }
  RzSipTransaction* invite = transaction(GetTransIDForCurrentBranchParam());
  if (!invite) {
    SIP_TRACE("SipClientConnection::rzSipStoreACKInTransaction | Did not find Transaction");
    return 0;
  }
  if (invite->storedAck().empty()) {
    invite->storeAck({text, length});
  } else {
    SIP_TRACE("SipClientConnection::rzSipStoreACKInTransaction | ACK already Copied");
  }
  return 1;
}

void SipClientConnection::rzSipCopyConInfoAndBuff(SipClientConnection* response, short slot) {
  VeskSipLib* library = VeskSipLib_SO::Instance();
  if (!library) {
    SIP_SERIOUS("SipClientConnection::rzSipCopyConInfoAndBuff | Critical member NULL");
    VeskSetLastErrorCode(kErrNoMemory);
    return;
  }
  const RzSipTransaction* invite = transaction(slot);
  if (!response || !invite) {
    SIP_SERIOUS("SipClientConnection::rzSipCopyConInfoAndBuff | Invalid Transaction ID");
    return;
  }
  copyRoadTo(*response);
  library->rzSipAddSipClientConnection(response);
  response->setTransportType(invite->transport());
  response->setRetransmissionText(invite->storedAck());
  // Without a stored ACK the response's own headers would go out as a request.
  if (invite->storedAck().empty()) response->rzSetIsValidSipMessage(0);
}
