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
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::viewOf;

// Asks the base for room for one RequestHandler and one event of kEventRoomInHandler bytes, each
// sized by roomFor, so that both objects made for a received request fit in that request's block.
RequestProcessor::RequestProcessor()
    : SipRequestProcessor(SipRequestHandler::roomFor(sizeof(RequestHandler)) +
                          SipRequestHandler::roomFor(vesk::kEventRoomInHandler)) {
  IMS_TRACE("RequestProcessor::RequestProcessor %x", this);
}

// The base's listener goes first, by the qualified call, since this class's own SetRequestListener
// refuses null. From then on the base has no pointer through which to report a request to a
// processor that is being taken apart.
RequestProcessor::~RequestProcessor() {
  const vesk::CallScope scope;
  IMS_TRACE("RequestProcessor::~RequestProcessor %x", this);
  SipRequestProcessor::SetRequestListener(nullptr);
  vesk::removeSessionListeners(this);
  revokeHandles();
  // The call entries hold plain pointers to handlers that m_requestHandlers owns, so they go
  // before the handlers do.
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
  // The application's listener is kept here and the processor itself listens to the base. Received
  // requests thus reach NotifyRequest first, and the application gets those that routing leaves to
  // it. A null listener is refused above, and the one set before stays.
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

// NotifyRequest reads the flag when it makes a handler. One that is listed already keeps the
// choice it was made with.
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

// An error of this class hides one of the base. When this class has recorded kErrNone, the caller
// may still get a failure from the base.
VESK_EXCEPTION_CODES RequestProcessor::GetLastErrorCode() const {
  return m_lastError != kErrNone ? m_lastError : SipRequestProcessor::GetLastErrorCode();
}

// Gives 1 for a tel: URI that parses, and for a sip: URI whose user part occurs in the text of the
// associated identities. Text with neither scheme gives 0. The sip: test comes first, so a URI
// that holds both is judged as a sip: one.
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
  // An empty user has to be refused here, because an empty text is found in any other and would
  // match every identity.
  if (address.lastError() != kErrNone || user.empty()) return 0;
  // The public identity stands in only for a registration that has stored no associated identities.
  return vesk::contains(associated.empty() ? viewOf(GetSipPublicUserId()) : std::string_view(associated), user);
}

// Sessions.

int RequestProcessor::AddSessServToList(SessionService* session) {
  SetLastErrorCode(kErrNone);
  // Adding a session again must not overwrite its serial number, which records when it was first
  // listed. The counter is shared with the handlers, so serials rise but can have gaps among the
  // sessions.
  if (!m_sessions.contains(session)) m_sessions[session] = m_listedSoFar++;
  return 1;
}

int RequestProcessor::RemoveSessServFromList(SessionService* session) {
  if (m_sessions.contains(session)) {
    m_sessions.erase(session);
    return 1;
  }
  IMS_ERROR("RequestProcessor::RemoveSessServFromList | SessServ %x  NOT FOUND", session);
  return 0;
}

// The pointer is only compared with the listed ones, not followed, so a session that has already
// ended can be asked about. Serial numbers serve the log line alone.
int RequestProcessor::rzIsSessionServiceValid(SessionService* session) const {
  const std::uint64_t* serial = m_sessions.find(session);
  if (!serial) {
    IMS_ERROR("RequestProcessor::rzIsSessionServiceValid | SessServ %x  NOT FOUND", session);
    return 0;
  }
  // Finding the location takes a walk over all sessions, which is spent only when trace lines are
  // logged. With serials 0, 3 and 5 listed, the session with serial 5 has two older ones and is at
  // location 2.
  if (vesk::isLogged(kKelLogTrace)) {
    std::size_t older = 0;
    m_sessions.forEach([&](const SessionService*, std::uint64_t other) { older += other < *serial ? 1 : 0; });
    IMS_TRACE("RequestProcessor::rzIsSessionServiceValid | Session Service found at location %d ", older);
  }
  return 1;
}

// Handlers.

// It walks the list, and so serves log lines only.
std::size_t RequestProcessor::positionOf(const ListedHandler& listed) const {
  // The list itself has no order to rely on, so the place is the count of handlers with a lower
  // serial. Serials 2, 6 and 7 give locations 0, 1 and 2.
  std::size_t older = 0;
  m_requestHandlers.forEach([&](const IMSResponseListener*, const ListedHandler& other) {
    older += other.serialNumber < listed.serialNumber ? 1 : 0;
  });
  return older;
}

int RequestProcessor::rzIsRequestHandlerValid(RequestHandler* handler) const {
  const ListedHandler* listed = m_requestHandlers.find(handler);
  if (!listed) {
    IMS_ERROR("RequestProcessor::rzIsRequestHandlerValid |  %x  NOT FOUND", handler);
    return 0;
  }
  IMS_TRACE("RequestProcessor::rzIsRequestHandlerValid | Request Handler found at location %d ", positionOf(*listed));
  return 1;
}

// A wrapper is the response listener of the request it wraps. The listener is looked up by its
// address, so one that is not a handler of this processor gives null.
RequestHandler* RequestProcessor::wrapperOf(const SipRequestHandler& request) const {
  const ListedHandler* listed = m_requestHandlers.find(request.GetResponseListener());
  return listed ? listed->handler.get() : nullptr;
}

// Makes the wrapper and hands it to the list, which owns it from then on; the caller gets a plain
// pointer, or null when none could be made. Only INVITE and re-INVITE wrappers are told about
// preconditions.
RequestHandler* RequestProcessor::addHandler(SipRequestHandler& request, rzErrorCodes code, bool wantsPreconditions) {
  const bool isInvite = code == kCcInviteReceived || code == kCcReInviteReceived;
  IMS_TRACE("RequestProcessor::NotifyRequest | Creating RH for %s", isInvite ? "Invite" : "non-Invite");
  auto made = isInvite ? RequestHandler::makeOn(this, &request, wantsPreconditions ? 1 : 0)
                       : RequestHandler::makeOn(this, &request);
  RequestHandler* handler = made.get();
  if (!handler) return nullptr;

  IMS_TRACE("RequestProcessor::NotifyRequest|New RH :%x stored in list at location %d", handler,
            m_requestHandlers.size());
  // The entry has to exist before listInvite runs, because the link to the next INVITE of the call
  // is kept in it. The pointer was taken from `made` earlier, as the move leaves that empty.
  m_requestHandlers[handler] = ListedHandler{std::move(made), m_listedSoFar++};
  if (handler->isInvite()) listInvite(*handler);
  // A re-INVITE belongs to a session that is there already, so only the first INVITE is marked.
  if (code == kCcInviteReceived) handler->SetIsInviteSession();
  return handler;
}

void RequestProcessor::rzIMSRemoveRequestHandler(RequestHandler* handler) {
  const vesk::CallScope scope;
  SetLastErrorCode(handler ? kErrNone : kErrInvalidArgument);
  if (!handler) return;
  // The hash is worked out once and serves both the search and the erase. A handler that is not
  // listed ends the call quietly with kErrNone, so a repeated removal changes nothing.
  const auto key = m_requestHandlers.hashed(handler);
  ListedHandler* listed = m_requestHandlers.find(key);
  if (!listed) return;
  IMS_TRACE("RequestProcessor::rzIMSRemoveRequestHandler | Removing RH %x from location %d", handler,
            positionOf(*listed));

  // This must come before the erase, since the entry holds the link that closes the gap in the
  // call's chain.
  if (handler->isInvite()) unlistInvite(*handler, *listed);
  // The handler ends once the list is in order again.
  const vesk::Owned<RequestHandler> removed = std::move(listed->handler);
  // `removed` is destroyed on return, after this erase. Whatever the handler's destructor calls
  // here then finds it neither in the list nor in its call's chain.
  m_requestHandlers.erase(key);
}

// The handler is listed already; it goes last in its call's chain. A new entry's key views the text that the entry
// keeps, since the handler's Call-ID is that text.
void RequestProcessor::listInvite(RequestHandler& invite) {
  // The lookup adds an entry for a call not seen before, and a null `oldest` tells such an entry
  // from one in use.
  CallInvites& call = m_invites[invite.callKey()];
  if (!call.oldest) {
    call = CallInvites{invite.sharedCallId(), &invite};
    return;
  }
  // `place` is the address of the link to write, either the call's `oldest` or some handler's
  // `laterInvite`, so both are set alike. With A and B chained, it moves from `oldest` to A's link
  // and on to B's, which is null and receives the new handler.
  RequestHandler** place = &call.oldest;
  while (*place) place = &m_requestHandlers.find(*place)->laterInvite;
  *place = &invite;
}

// While the handler is still listed, as `listed`.
void RequestProcessor::unlistInvite(RequestHandler& invite, ListedHandler& listed) {
  const CallKey callId = invite.callKey();
  CallInvites* call = m_invites.find(callId);
  if (!call) return;
  RequestHandler** place = &call->oldest;
  while (*place && *place != &invite) place = &m_requestHandlers.find(*place)->laterInvite;
  // In a chain of A, B and C, removing B makes A's link point to C and clears B's own. Removing
  // the only INVITE leaves `oldest` null, and the call's entry is then erased.
  if (*place) *place = std::exchange(listed.laterInvite, nullptr);
  // The key views the text of the entry, which the handler still holds.
  if (!call->oldest) m_invites.erase(callId);
}

RequestProcessor::CallKey RequestProcessor::keyOfCall(std::string_view callId) {
  return decltype(m_invites)::hashed(callId);
}

vesk::SharedText RequestProcessor::shareCallId(const SipConnection& request) const {
  return shareCallId(keyOfCall(request.callId()), request);
}

// Looks for a text to share before it copies one: first that of the call's entry, then the
// stack's, and last a new text made from the key.
vesk::SharedText RequestProcessor::shareCallId(const CallKey& callId, const SipConnection& request) const {
  if (const CallInvites* call = m_invites.find(callId)) return call->callId;
  // The stack keeps a copy of the Call-ID once it has sent a response, such as the 100 to an INVITE.
  const vesk::SharedText& routed = request.keptRoutedCallId();
  // The stack's text counts only when it equals the Call-ID asked for, so one that is still empty
  // is not taken for it.
  return routed.view() == callId.key ? routed : vesk::SharedText(callId.key);
}

RequestHandler* RequestProcessor::firstInviteWith(const CallKey& callId) const {
  const CallInvites* call = m_invites.find(callId);
  return call ? call->oldest : nullptr;
}

// The Call-ID narrows the search to one chain, and the dialog id decides within it. INVITEs of one
// Call-ID can belong to different dialogs.
RequestHandler* RequestProcessor::FindInviteRequestHandler(RequestHandler* handler) {
  SetLastErrorCode(kErrNone);
  const char* dialogId = handler ? handler->GetDialogID() : nullptr;
  RequestHandler* invite = dialogId ? firstInviteWith(handler->callKey()) : nullptr;
  // The chain runs from the oldest, so the INVITE that opened a dialog is found before its
  // re-INVITEs. It may be the very handler that was passed in.
  for (; invite; invite = m_requestHandlers.find(invite)->laterInvite) {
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
  // kErrNone says only that the parent request has a wrapper here. That wrapper may still have no
  // holder, so callers test the result and not the code.
  SetLastErrorCode(wrapper ? kErrNone : kErrGeneral);
  return wrapper ? wrapper->sessionHolder() : nullptr;
}

// Dialogs.

vesk::SharedText RequestProcessor::claimDialog(std::string_view dialogId) { return claimDialog(keyOf(dialogId)); }

vesk::SharedText RequestProcessor::claimDialog(const DialogKey& dialog) {
  // Mostly the first claim of the dialog, which one search adds. A later one shares the text kept by the first.
  vesk::SharedText kept(dialog.key);
  // The key views the text of `kept`, not the caller's, which may end sooner. The value stored
  // beside it keeps that text alive as long as the entry.
  if (m_claimedDialogs.insert(DialogKey{kept.view(), dialog.hash}, kept)) return kept;
  // The insert is refused when the dialog is already claimed, so this search finds the entry.
  return *m_claimedDialogs.find(dialog);
}

void RequestProcessor::releaseDialog(std::string_view dialogId) { releaseDialog(keyOf(dialogId)); }

void RequestProcessor::releaseDialog(const DialogKey& dialog) {
  // The key is read once more after this erase, so its text must not depend on the claim alone to
  // stay alive.
  m_claimedDialogs.erase(dialog);
  SetLastErrorCode(kErrNone);
  forgetSessionState(dialog);
}

// Passes claimedId as the condition for adding a record, which ties new session states to dialogs
// that have been claimed. The overload below does the same for a key that is hashed already.
signed char RequestProcessor::moveSession(RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  return moveAddingIf(trigger, dialogId, [this](const DialogKey& id) { return claimedId(id); });
}

signed char RequestProcessor::moveSession(RzSipSessionStateTriggerMsgs trigger, const DialogKey& dialog) {
  return moveFoundAddingIf(trigger, dialog, find(dialog), [this](const DialogKey& id) { return claimedId(id); });
}

// A null id and a dialog without a record both read as kSessionUnknown.
RzSipSessionStates RequestProcessor::sessionState(const char* dialogId) {
  const vesk::SessionStateRecord* record = dialogId ? getSessionStateStructByDialogID(dialogId, nullptr) : nullptr;
  return record ? record->state : kSessionUnknown;
}
