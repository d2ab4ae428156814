// The processor's settings, and its lists of sessions, handlers and dialogs.

#include "imscore/inc/RequestProcessor.h"

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/src/SessionEvents.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/TelAddress.h"

using vesk::viewOf;

RequestProcessor::RequestProcessor() { IMS_TRACE("RequestProcessor::RequestProcessor %x", this); }

RequestProcessor::~RequestProcessor() {
  const vesk::CallScope scope;
  IMS_TRACE("RequestProcessor::~RequestProcessor %x", this);
  SipRequestProcessor::SetRequestListener(nullptr);
  vesk::removeSessionListeners(this);
  revokeHandles();
  m_invites.clear();
  m_requestHandlers.clear();
}

// Settings.

void RequestProcessor::SetRequestListener(RequestListener* listener) {
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
  if (!listener) {
    IMS_ERROR("RequestProcessor::SetRequestListener | illegal argument");
    return;
  }
  m_pRequestListener = listener;
  SipRequestProcessor::SetRequestListener(this);
}

void RequestProcessor::AddSipSessionListener(SipListener* listener) {
  if (!listener) return SetLastErrorCode(kErrInvalidArgument);
  SetLastErrorCode(vesk::addSessionListener(this, *listener) ? kErrNone : kErrNoMemory);
}

void RequestProcessor::RemoveSessionListener(SipListener* listener) {
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
  if (listener) vesk::removeSessionListener(this, *listener);
}

void RequestProcessor::DisablePreCondition() {
  SetLastErrorCode(kErrNone);
  IMS_TRACE("RequestProcessor::DisablePreCondition | Disabling Precondtion");
  m_usesPreconditions = false;
}

void RequestProcessor::SetConfigurationParams(RzStructAppConfigParams* params) {
  SetLastErrorCode(params ? kErrNone : kErrInvalidArgument);
  if (params) SipRequestProcessor::SetConfigurationParams(params);
}

const char* RequestProcessor::GetPAssociatedUri() {
  MirelConfig* config = MirelConfig_SO::Instance();
  SetLastErrorCode(config ? kErrNone : kErrNoMemory);
  if (config) return config->GetAssociatedUri(configId());
  IMS_SERIOUS("RequestProcessor::GetPAssociatedUri | Critical member NULL");
  return nullptr;
}

unsigned int RequestProcessor::GetConnectionNotifierType() {
  SetLastErrorCode(kErrNone);
  return SipRequestProcessor::GetConnectionNotifierType();
}

SipRequestProcessor* RequestProcessor::GetSipRequestProcessor() {
  SetLastErrorCode(kErrNone);
  return this;
}

VESK_EXCEPTION_CODES RequestProcessor::GetLastErrorCode() const {
  return m_lastError != kErrNone ? m_lastError : SipRequestProcessor::GetLastErrorCode();
}

int RequestProcessor::ValidateRequestUri(SipRequestHandler* handler) {
  const char* uri = handler ? handler->GetRcvdReqestUri() : nullptr;
  if (!uri) {
    IMS_ERROR("RequestProcessor::ValidateRequestUri | %s", handler ? "No Requet-Uri" : "Input parameter NULL");
    SetLastErrorCode(handler ? kErrGeneral : kErrInvalidArgument);
    return 0;
  }

  const std::string associated(viewOf(GetPAssociatedUri()));
  if (!vesk::contains(uri, "sip:")) return vesk::contains(uri, "tel:") && TelAddress(uri).lastError() == kErrNone;

  const SipAddress address("Request-Uri", uri);
  const std::string_view user = address.getUser().view();
  if (address.lastError() != kErrNone || user.empty()) return 0;
  // The public identity stands in only for a registration that has stored no associated identities.
  return vesk::contains(associated.empty() ? viewOf(GetSipPublicUserId()) : std::string_view(associated), user);
}

// Sessions.

int RequestProcessor::AddSessServToList(SessionService* session) {
  SetLastErrorCode(kErrNone);
  m_sessions.emplace(session, m_listedSoFar++);
  return 1;
}

int RequestProcessor::RemoveSessServFromList(SessionService* session) {
  if (m_sessions.erase(session) != 0) return 1;
  IMS_ERROR("RequestProcessor::RemoveSessServFromList | SessServ %x  NOT FOUND", session);
  return 0;
}

int RequestProcessor::rzIsSessionServiceValid(SessionService* session) const {
  const auto entry = m_sessions.find(session);
  if (entry == m_sessions.end()) {
    IMS_ERROR("RequestProcessor::rzIsSessionServiceValid | SessServ %x  NOT FOUND", session);
    return 0;
  }
  const auto isOlder = [&](const auto& other) { return other.second < entry->second; };
  IMS_TRACE("RequestProcessor::rzIsSessionServiceValid | Session Service found at location %d ",
            std::count_if(m_sessions.begin(), m_sessions.end(), isOlder));
  return 1;
}

// Handlers.

// It walks the list, and so serves log lines only.
std::size_t RequestProcessor::positionOf(const ListedHandler& listed) const {
  const auto isOlder = [&](const auto& other) { return other.second.serialNumber < listed.serialNumber; };
  return static_cast<std::size_t>(std::count_if(m_requestHandlers.begin(), m_requestHandlers.end(), isOlder));
}

int RequestProcessor::rzIsRequestHandlerValid(RequestHandler* handler) const {
  const auto entry = m_requestHandlers.find(handler);
  if (entry == m_requestHandlers.end()) {
    IMS_ERROR("RequestProcessor::rzIsRequestHandlerValid |  %x  NOT FOUND", handler);
    return 0;
  }
  IMS_TRACE("RequestProcessor::rzIsRequestHandlerValid | Request Handler found at location %d ",
            positionOf(entry->second));
  return 1;
}

RequestHandler* RequestProcessor::wrapperOf(const SipRequestHandler& request) const {
  const auto entry = m_requestHandlers.find(request.GetResponseListener());
  return entry != m_requestHandlers.end() ? entry->second.handler.get() : nullptr;
}

RequestHandler* RequestProcessor::addHandler(SipRequestHandler& request, rzErrorCodes code, bool wantsPreconditions) {
  const bool isInvite = code == kCcInviteReceived || code == kCcReInviteReceived;
  IMS_TRACE("RequestProcessor::NotifyRequest | Creating RH for %s", isInvite ? "Invite" : "non-Invite");
  auto made = isInvite ? vesk::make<RequestHandler>(this, &request, wantsPreconditions ? 1 : 0)
                       : vesk::make<RequestHandler>(this, &request);
  RequestHandler* handler = made.get();
  if (!handler) return nullptr;

  IMS_TRACE("RequestProcessor::NotifyRequest|New RH :%x stored in list at location %d", handler,
            m_requestHandlers.size());
  m_requestHandlers.emplace(handler, ListedHandler{std::move(made), m_listedSoFar++});
  if (handler->isInvite()) m_invites[handler->callId()].push_back(handler);
  if (code == kCcInviteReceived) handler->SetIsInviteSession();
  return handler;
}

void RequestProcessor::rzIMSRemoveRequestHandler(RequestHandler* handler) {
  const vesk::CallScope scope;
  SetLastErrorCode(handler ? kErrNone : kErrInvalidArgument);
  const auto entry = m_requestHandlers.find(handler);
  if (!handler || entry == m_requestHandlers.end()) return;
  IMS_TRACE("RequestProcessor::rzIMSRemoveRequestHandler | Removing RH %x from location %d", handler,
            positionOf(entry->second));

  if (handler->isInvite()) {
    const auto invites = m_invites.find(handler->callId());
    std::erase(invites->second, handler);
    if (invites->second.empty()) m_invites.erase(invites);
  }
  // The handler ends once the list is in order again.
  const auto removed = m_requestHandlers.extract(entry);
}

RequestHandler* RequestProcessor::firstInviteWith(const std::string& callId) const {
  const auto invites = m_invites.find(callId);
  return invites != m_invites.end() ? invites->second.front() : nullptr;
}

RequestHandler* RequestProcessor::FindInviteRequestHandler(RequestHandler* handler) {
  SetLastErrorCode(kErrNone);
  const char* dialogId = handler ? handler->GetDialogID() : nullptr;
  const auto invites = dialogId ? m_invites.find(handler->callId()) : m_invites.end();
  if (invites == m_invites.end()) return nullptr;

  for (RequestHandler* invite : invites->second) {
    if (vesk::equalsIgnoreCase(viewOf(invite->GetDialogID()), dialogId)) return invite;
  }
  return nullptr;
}

SessionHolder* RequestProcessor::getSessionHolder(RequestHandler* handler) {
  if (!handler) {
    IMS_ERROR("RequestProcessor::getSessionHolder | n_pRequestHandler is NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  const SipRequestHandler* parent = GetParentRequestHandler(handler->GetSipRequestHandler());
  if (!parent) IMS_ERROR("RequestProcessor::getSessionHolder | Parent ReqHandler is NULL");
  RequestHandler* wrapper = parent ? wrapperOf(*parent) : nullptr;
  SetLastErrorCode(wrapper ? kErrNone : kErrGeneral);
  return wrapper ? wrapper->sessionHolder() : nullptr;
}

// Dialogs.

void RequestProcessor::releaseDialog(const std::string& dialogId) {
  m_claimedDialogs.erase(dialogId);
  if (sessionState(dialogId.c_str()) != kSessionUnknown) RemoveSessionStateMachineByDialogID(dialogId.c_str());
}

signed char RequestProcessor::moveSession(RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  const bool isClaimed = dialogId && m_claimedDialogs.contains(dialogId);
  return isClaimed ? CheckAndMoveSessionState(trigger, dialogId) : moveWithoutAdding(trigger, dialogId);
}

RzSipSessionStates RequestProcessor::sessionState(const char* dialogId) {
  const vesk::SessionStateRecord* record = dialogId ? getSessionStateStructByDialogID(dialogId, nullptr) : nullptr;
  return record ? record->state : kSessionUnknown;
}
