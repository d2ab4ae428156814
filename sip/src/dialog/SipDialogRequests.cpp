// A dialog's route set, and the requests that are built from it (RFC 3261, 12.2.1.1).

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace {

constexpr std::size_t kMaxRecordRoutes = 20;

// In a request that this side has received, To names this side.
bool copyParties(const SipConnection& latest, SipClientConnection& request) {
  const bool swap = latest.isIncoming();
  return request.copyHeader(latest, swap ? "From" : "To", "To") &&
         request.copyHeader(latest, swap ? "To" : "From", "From") && request.copyHeader(latest, "Call-ID");
}

bool hasApplicationRequestUri(const SipConnection& connection) {
  return connection.isOutgoing() && static_cast<const SipClientConnection&>(connection).hasApplicationRequestUri();
}

}  // namespace

int SipDialog::BuildRouteSet(SipConnection* message) {
  if (!message) {
    SIP_TRACE("SipDialog::BuildRouteSet | input parameter is null");
    return 0;
  }
  const auto recorded = message->headerValues("Record-Route");
  std::vector<std::string> routes(recorded.begin(), recorded.end());
  if (routes.size() > kMaxRecordRoutes) routes.resize(kMaxRecordRoutes);
  if (m_recordRouteSource == kRecordRouteInResponse) std::reverse(routes.begin(), routes.end());

  if (!m_routeSet.assign(std::move(routes), vesk::viewOf(message->keptContact()))) {
    SIP_SERIOUS("SipDialog::BuildRouteSet | No Contact to put behind a strict router");
    m_lastError = kErrNoMemory;
    return 0;
  }
  if (!routeSet()) return 0;
  if (remoteUri()) SIP_TRACE("SipDialog::BuildRouteSet | Remote uri is: %s ", remoteUri());
  SIP_TRACE("SipDialog::BuildRouteSet | route set is: %s ", routeSet());
  return 1;
}

bool SipDialog::learnRouteSet(SipConnection& message, RZ_RECORD_ROUTE_RCV_IN source) {
  rzSipSetRecordRouteRcvIn(source);
  rzSetRouteSetBuiltFlag(BuildRouteSet(&message));
  return m_routeSetBuilt;
}

void SipDialog::rzSipSetContactValue(const char* contact) {
  if (!contact) {
    SIP_ERROR("SipDialog::rzSipSetContactValue::Contact Value is NULL");
    return;
  }
  m_remoteTarget = contact;
  m_routeSet.retarget(m_remoteTarget.view());
}

bool SipDialog::routeRequest(SipClientConnection& request) const {
  if (routeSet()) {
    request.replaceHeader("Route", m_routeSet.header());
  } else {
    request.removeHeaderAllValues("Route");
  }
  // The CANCEL of a re-INVITE, and the ACK for its failure, take the same way.
  if (request.hasMethod("INVITE") && request.companion()) request.companion()->replaceInviteRoute(m_routeSet.header());

  request.markStrictFirstHop(remoteUri() != nullptr);
  const char* uri = remoteUri() ? remoteUri() : remoteTarget();
  return uri && request.rzSipSetRequestURI(uri) == 0;
}

SipClientConnection* SipDialog::getNewClientConnection(const char* method) {
  const vesk::CallScope scope;
  VeskSipLib* library = VeskSipLib_SO::Instance();
  if (!library) {
    SIP_SERIOUS("SipDialog::getNewClientConnection | pVeskSipLib is NULL");
    m_lastError = kErrNoMemory;
    return nullptr;
  }
  if (vesk::viewOf(method).empty()) {
    SIP_ERROR("SipDialog::getNewClientConnection || n_pStrMethod is NULL");
    m_lastError = kErrInvalidArgument;
    return nullptr;
  }
  auto request = vesk::make<SipClientConnection>(kRequestSender);
  if (rzSipInitSipClientConn(method, request.get()) != 0) {
    SIP_ERROR("SipDialog::getNewClientConnection::rzSipInitSipClientConn failed");
    m_lastError = kErrGeneral;
    return nullptr;
  }
  library->rzSipAddSipClientConnection(request.get());
  if (request->hasMethod("UPDATE")) noteUpdate(*request);

  const SipConnectionNotifier* notifier = request->notifier();
  if (notifier && notifier->GetRegistrationMode() != kIetfMode) {
    if (const char* access = request->rzSipIMSGeneratePAccessNetworkInfo()) {
      request->replaceHeader("P-Access-Network-Info", access);
    }
  }
  // As out of a dialog; PRACK takes part in setting up the session that the security agreement protects.
  request->addSecurityVerify(notifier, request->hasProtectedMethod() || request->hasMethod("PRACK"));
  request->rzSipAddAppSpecificHeaders(kSipRequests);
  m_pSipLatestConnection = request.get();
  m_lastError = kErrNone;
  SIP_TRACE("SipDialog::getNewClientConnection | Exit. pNewSipClientConnection = %x", request.get());
  return request.release();
}

int SipDialog::rzSipInitSipClientConn(const char* method, SipClientConnection* request) {
  SipConnection* latest = latestConnection();
  if (!request || !latest || !method) {
    SIP_ERROR("SipDialog::rzSipInitSipClientConn | %s", !request  ? "n_pNewSipClientConnection is NULL"
                                                        : !latest ? "No Connection for dialog to Copy"
                                                                  : "n_pMethodName is NULL");
    return 1;
  }
  const MirelConfig::RecordReading reading(request->config());
  request->rzSipSetMethodName(method);
  if (request->hasMethod("INVITE") && isConfirmed()) request->rzSipSetReInviteConn(1);
  request->rzSipSetConnNotifier(latest->notifier());
  resolveNextHop(*request, *latest);
  request->rzSetDialog(this);

  if (!copyParties(*latest, *request)) return 1;
  numberRequest(*request, *latest);

  if (!request->hasMethod("BYE") && !request->hasMethod("PRACK")) request->rzSipInitContactHeader();
  request->rzSipInitViaHeader();
  request->rzSipSetContactValue(latest->keptContact() ? latest->keptContact() : remoteTarget());
  if (!addressRequest(*request, *latest)) return 1;

  if (privacy()) request->replaceHeader("Privacy", m_privacy);
  if (!request->replaceHeader("Max-Forwards", "70")) return 1;
  request->removeHeaderAllValues("Content-Type");
  request->SetMidDialogConn(1);
  request->rzSipSetRemoteAddress(request->rzSipGetRequestURI());
  SIP_TRACE("SipDialog::rzSipInitSipClientConn | Exit");
  return 0;
}

// Whatever the route set says, every request leaves through the outbound proxy, when there is one; without one the send
// finds the next hop that the request names by then.
void SipDialog::resolveNextHop(SipClientConnection& request, SipConnection& latest) {
  request.setSipLocalPort(latest.getSipLocalPort());
  request.rzSipSetContactLocalPort(latest.rzSipGetContactLocalPort());
  request.aimAtNextHop();
}

// ACK and CANCEL repeat the number of their INVITE; any other request takes the dialog's next.
void SipDialog::numberRequest(SipClientConnection& request, const SipConnection& latest) {
  if (request.hasMethod("ACK") || request.hasMethod("CANCEL")) {
    request.replaceHeader("CSeq", std::to_string(latest.cseqNumber()) + ' ' + request.rzSipGetMethod());
    return;
  }
  SIP_TRACE("SipDialog::rzSipInitSipClientConn | Previous Local CSeq = %u", m_localCSeq);
  request.rzSipSetCallCSeqNum(static_cast<int>(m_localCSeq));
  request.rzSipInitCSeqHeader();
  SIP_TRACE("SipDialog::rzSipInitSipClientConn | New Local CSeq = %u", m_localCSeq);
}

bool SipDialog::addressRequest(SipClientConnection& request, SipConnection& latest) const {
  if (routeRequest(request)) return true;
  if (remoteUri() || remoteTarget()) return false;

  // The peer has named no target.
  const bool reusesUri = hasApplicationRequestUri(latest) || request.hasMethod("REGISTER");
  return reusesUri && request.rzSipSetRequestURI(latest.rzSipGetRequestURI()) == 0;
}
