// The endpoint, and the requests that it receives.

#include "imscore/sipcore/inc/SipRequestProcessor.h"

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/CallAnswers.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/connection/HeaderKey.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/Connector.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::SessionMilestone;

namespace {

// The session events by which a dialog remembers whether its last INVITE has been acknowledged.
constexpr RzeSipSessionEventType kInviteRaised{7};
constexpr RzeSipSessionEventType kAckRaised{20};

struct RequestKind {
  std::string_view method;
  rzErrorCodes code;
  rzErrorCodes codeInReInvite = code;
  const char* milestoneLog = nullptr;
  SessionMilestone milestone{};
};

constexpr RequestKind kRequestKinds[] = {
    {"INVITE", kCcInviteReceived, kCcReInviteReceived, "EVENT_SIP_SESSION_START:CallId: %s", SessionMilestone::kStart},
    {"CANCEL", kCcCancelReceived, kCcReInviteCancelReceived, "EVENT_SIP_SESSION_FAILURE:CallId: %s",
     SessionMilestone::kFailure},
    {"PRACK", kCcPrackReceived, kCcReInvitePrackReceived},
    {"UPDATE", kCcUpdateReceived, kCcReInviteUpdateReceived},
    {"INFO", kCcInfoReceived},
    {"BYE", kCcByeReceived, kCcByeReceived, "EVENT_SIP_SESSION_TERMINATED:CallId: %s", SessionMilestone::kTerminated},
    {"NOTIFY", kCcNotifyReceived},
    {"SUBSCRIBE", kCcSubscribeReceived},
    {"OPTIONS", kCcOptionsReceived},
    {"MESSAGE", kCcMessageReceived},
    {"REFER", kCcReferReceived},
    {"ACK", kCcAckReceived, kCcReInviteAckReceived},
};

static_assert(vesk::coversCallMethods(kRequestKinds));

constexpr RequestKind kFailureAck{"ACK", kCcFailureAckReceived, kCcReInviteFailureAckReceived};

// An ACK shows the status of the response that it acknowledges. Null for a method that is not of a call, as the table
// holds the methods of a call.
const RequestKind* kindOf(const SipServerConnection& request) {
  const auto* kind = std::find_if(std::begin(kRequestKinds), std::end(kRequestKinds),
                                  [&](const RequestKind& row) { return request.hasMethod(row.method); });
  if (kind == std::end(kRequestKinds)) return nullptr;
  const int status = request.rzSipGetStatusCode();
  if (kind->method == "ACK" && status >= vesk::kStatusOk && !vesk::isSuccess(status)) return &kFailureAck;
  return kind;
}

// False for an ACK that the dialog has had already.
bool noteInDialog(SipDialog& dialog, const SipServerConnection& request) {
  if (request.hasMethod("INVITE")) dialog.rzSipSetEventRaised(kInviteRaised);
  if (!request.hasMethod("ACK")) return true;
  if (dialog.lastEventRaised() == kAckRaised) return false;
  dialog.rzSipSetEventRaised(kAckRaised);
  return true;
}

// The feature tags in a quoted "type" are separated by ";", which would otherwise end the parameter.
std::string withEscapedType(std::string_view uri) {
  const vesk::TextHalves halves = vesk::splitOnce(uri, "type=\"");
  std::string escaped(uri.substr(0, uri.size() - halves.after.size()));
  for (const char character : halves.after) escaped += character == ';' ? "%3B" : std::string(1, character);
  return escaped;
}

}  // namespace

SipRequestProcessor::SipRequestProcessor() : SipRequestProcessor(0) {}

SipRequestProcessor::SipRequestProcessor(std::size_t handlerRoom) : m_handlerRoom(handlerRoom) {
  IMS_TRACE("SipRequestProcessor::SipRequestProcessor %x", this);
}

SipRequestProcessor::~SipRequestProcessor() {
  const vesk::CallScope scope;
  IMS_TRACE("SipRequestProcessor::~SipRequestProcessor %x", this);
  revokeHandles();
  m_handlers.clear();
  m_connector.reset();
  m_pSipConectionNotifier.reset();
}

// Opening and closing.

void SipRequestProcessor::setRegistration(RZ_SIP_MIREL_ID configId, std::uint32_t pdpId, RzDcmProfile* profile) {
  m_eMirelConfigId = configId;
  m_pdpId = pdpId;
  m_dcmProfile = profile;
}

unsigned int SipRequestProcessor::Open(const char* uri, const unsigned char& priority, const char* methodRouting) {
  const vesk::CallScope scope;
  if (vesk::viewOf(uri).empty()) {
    IMS_ERROR("SipRequestProcessor::Open | Null Uri passed");
    return kErrInvalidArgument;
  }
  if (!m_connector) m_connector = vesk::make<Connector>();
  if (!m_connector) {
    IMS_SERIOUS("SipRequestProcessor::Open | Failure in new");
    return kErrNoMemory;
  }
  const unsigned int result =
      notifier() ? addIdentity(uri, priority, methodRouting) : openEndpoint(uri, priority, methodRouting);
  IMS_TRACE("SipRequestProcessor::Open|%x", notifier());
  return result;
}

unsigned int SipRequestProcessor::openEndpoint(const char* uri, unsigned char priority, const char* methodRouting) {
  IMS_TRACE("SipRequestProcessor::Open | MirelID = %d DCMProfile = %x", m_eMirelConfigId, m_dcmProfile);
  const std::string escaped = withEscapedType(uri);
  const rzSipConnectorInitParams params{escaped.c_str(), priority, m_eMirelConfigId, m_pdpId, m_dcmProfile};
  SipConnection* opened = m_connector->open(&params, methodRouting);
  IMS_TRACE("SipRequestProcessor::Open | Created Connection Notifier: %x ", opened);

  if (!opened || opened->isOutgoing()) {
    IMS_SERIOUS("SipRequestProcessor::Open | m_pSipConectionNotifier is NULL");
    if (!opened) return m_connector->rzSipGetLastErrorCode();
    m_connector->close(static_cast<SipClientConnection*>(opened));
    return kErrInvalidArgument;
  }
  m_pSipConectionNotifier.reset(static_cast<SipConnectionNotifier*>(opened));
  notifier()->ReSetConfigurationParams();
  configureNotifier();
  return kErrNone;
}

unsigned int SipRequestProcessor::addIdentity(const char* uri, unsigned char priority, const char* methodRouting) {
  rzSipConnParams parts;
  const Connector::ConnectionType type = m_connector->rzSipDetermineConnectionType(uri, &parts);
  if (parts.uriKind == rzSipConnParams::UriKind::kOther) {
    IMS_ERROR("SipRequestProcessor::Open | uri scheme not supported");
    return kErrGeneral;
  }
  if (type != Connector::kServerUri) return kErrNone;

  notifier()->rzSipSetAppPriority(priority);
  if (methodRouting) notifier()->SetMethodBasedRouting(methodRouting);
  notifier()->rzSipSetAppIdentity(parts.appId);
  configureNotifier();
  if (parts.serverUriMode == SipServerURI::kWithPort) notifier()->rzSipSetPortNum(parts.port);
  notifier()->rzSipRegisterWithDispatcher(parts.appId);
  return kErrNone;
}

void SipRequestProcessor::configureNotifier() {
  notifier()->setListener(this);
  notifier()->rzSipSetSessionTimerEnable(m_timerSettings.has_value());
  IMS_TRACE("SipRequestProcessor::Open | Setting Mirel/DCM on ConnNotifier");
  notifier()->SetDCMProfileId(m_dcmProfile);
  notifier()->SetMirelConfigId(m_eMirelConfigId);
}

void SipRequestProcessor::Close(const char* featureTag) {
  SetLastErrorCode(kErrNone);
  if (notifier()) notifier()->rzSipDeRegisterWithDispatcher(featureTag);
}

// Received requests.

void SipRequestProcessor::notifyRequest(SipConnectionNotifier* source) {
  const vesk::CallScope scope;
  if (!source) {
    IMS_ERROR("SipRequestProcessor::notifyRequest | ConnNotifier passed is NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return;
  }
  SipServerConnection* request = source->acceptAndOpen();
  if (!request) return;
  IMS_TRACE("SipRequestProcessor::notifyRequest| pSipSvrConn = %x", request);
  IMS_TRACE("SipRequestProcessor::notifyRequest|Method = %s", request->method());

  const RequestKind* found = kindOf(*request);
  if (!found) {
    IMS_TRACE("Method not handled.");
    return vesk::refuseMethod(*request);
  }
  const RequestKind& kind = *found;
  // A name written here is known as the code is compiled, which a name passed as a pointer is not.
  if (kind.milestoneLog && vesk::recordMilestone(kind.milestone, request->getHeader(vesk::HeaderKey("Call-ID")))) {
    IMS_TRACE(kind.milestoneLog, request->callId());
  }
  SipRequestHandler* handler = handlerFor(*request);
  if (!handler) return vesk::releaseAnswered(*request);

  SipRequestHandler* parent = GetParentRequestHandler(handler);
  const bool isInReInvite = parent && parent->serverConnection()->rzSipGetReInviteConn() == 1;
  const rzErrorCodes code = isInReInvite ? kind.codeInReInvite : kind.code;
  if (isInReInvite) {
    IMS_TRACE("SipRequestProcessor::notifyRequest | ReINVITE");
    handler->SetIsReInviteSession(1);
  }

  if (admit(*handler, parent, code) && m_pRequestListener) {
    m_pRequestListener->NotifyRequest(handler, code);
  } else {
    handler->Close();
  }
}

// Does what a request means for its dialog and its parent. False when the application is not to hear of it.
bool SipRequestProcessor::admit(SipRequestHandler& handler, SipRequestHandler* parent, rzErrorCodes code) {
  SipServerConnection& request = *handler.serverConnection();
  const bool mayRefresh = m_timerSettings && (request.hasMethod("INVITE") || request.hasMethod("UPDATE"));
  if (mayRefresh && !SipCoreSessionTimer::ProcessIncomingSessionRefreshRequest(&handler)) {
    IMS_ERROR("SipRequestProcessor::notifyRequest | Not Notifying the Request");
    return false;
  }
  if (code == kCcFailureAckReceived && !parent) {
    IMS_ERROR("SipRequestProcessor::notifyRequest | Parent RH for ACK for non-2xx not found. Ignore the ACK");
    return false;
  }
  if (parent && (code == kCcAckReceived || code == kCcReInviteAckReceived || code == kCcByeReceived)) {
    IMS_TRACE("SipRequestProcessor::notifyRequest | Stopping 200 Ok Retransmission Timer");
    parent->StopTimer();
  }

  SipDialog* dialog = request.rzSipisDialogPresent();
  if (!dialog) return true;
  if (const char* dialogId = dialog->getDialogID()) handler.setSipDialogID(dialogId);
  if (noteInDialog(*dialog, request)) return true;
  IMS_ERROR("SipRequestProcessor::notifyRequest | Retransmitted ACK. Do NOT notify");
  return false;
}

// The handlers.

SipRequestHandler* SipRequestProcessor::findHandler(const SipConnection* request) const {
  // An older handler may be filed under the same address, for a request that is gone.
  const Filed* filed = request ? m_handlers.find(request) : nullptr;
  if (!filed) return nullptr;
  if (filed->first->serverConnection() == request) return filed->first.get();
  for (const auto& other : filed->others) {
    if (other->serverConnection() == request) return other.get();
  }
  return nullptr;
}

SipRequestHandler* SipRequestProcessor::handlerFor(SipServerConnection& request) {
  if (SipRequestHandler* known = findHandler(&request)) {
    IMS_TRACE("SipRequestProcessor::NotifyRequest | SipRequestHandler Found in List");
    return known;
  }
  IMS_TRACE("SipRequestProcessor::notifyRequest | Creating new RH for pSipSvrConn = %x", &request);
  SipRequestHandler* handler = SipRequestHandler::make(this, &request, m_handlerRoom).release();
  return rzAddSipRequestHandler(handler) ? handler : nullptr;
}

vesk::Owned<SipRequestHandler>* SipRequestProcessor::entryIn(Filed& filed, const SipRequestHandler& handler) {
  if (filed.first.get() == &handler) return &filed.first;
  for (auto& other : filed.others) {
    if (other.get() == &handler) return &other;
  }
  return nullptr;
}

int SipRequestProcessor::rzAddSipRequestHandler(SipRequestHandler* handler) {
  if (!handler) {
    IMS_TRACE("SipRequestProcessor::rzAddSipRequestHandler | n_pRequestHandler is NULL");
    return 0;
  }
  IMS_TRACE("SipRequestProcessor::rzAddSipRequestHandler | Adding SipRequestHandler %x to the RequestProcessor List",
            handler);
  // One search, which files the key when it is new.
  Filed& filed = m_handlers[handler->requestKey()];
  if (entryIn(filed, *handler)) return 1;
  if (filed.first) {
    filed.others.emplace_back(handler);
  } else {
    filed.first.reset(handler);
  }
  return 1;
}

void SipRequestProcessor::rzRemoveSipRequestHandler(SipRequestHandler* handler) {
  const vesk::CallScope scope;
  if (!handler) return;
  const auto key = m_handlers.hashed(handler->requestKey());
  Filed* filed = m_handlers.find(key);
  vesk::Owned<SipRequestHandler>* entry = filed ? entryIn(*filed, *handler) : nullptr;
  if (!entry) return;
  // The handler ends once the table is in order again.
  const vesk::Owned<SipRequestHandler> removed = std::move(*entry);
  if (entry != &filed->first) {
    std::erase(filed->others, nullptr);
  } else if (!filed->others.empty()) {
    filed->first = std::move(filed->others.back());
    filed->others.pop_back();
  } else {
    m_handlers.erase(key);
  }
}

SipRequestHandler* SipRequestProcessor::GetParentRequestHandler(SipRequestHandler* handler) {
  if (!handler) {
    IMS_SERIOUS("RequestProcessor::GetParentRequestHandler | n_pNewSipRequestHandler is NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  const SipServerConnection* request = handler->serverConnection();
  if (!request) IMS_ERROR("RequestProcessor::GetParentRequestHandler | No server conn in n_pNewSipRequestHandler");
  SipRequestHandler* parent = request ? findHandler(request->rzSipGetRequestMatchingConnection()) : nullptr;
  if (!parent) SetLastErrorCode(kErrGeneral);
  return parent;
}
