// A service's life cycle, its endpoint, and the registration that it belongs to.

#include "imscore/sipcore/inc/SipCommonComponentsBase.h"

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "platform/KelTask.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/Connector.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

namespace {

constexpr std::uint32_t kClientNonceSalt = 1;

// Setting the lowest bit keeps the number from being zero, which the low 32 bits of the clock
// could be. The times 1000 and 1001 both give 1001.
std::uint32_t makeClientNonce() { return static_cast<std::uint32_t>(rzKelGetTimeInMilliSeconds()) | kClientNonceSalt; }

// The view leads into the notifier's own buffer, so it must be used or copied before the notifier
// changes its password.
std::string_view passwordOf(const SipConnectionNotifier& notifier) {
  return {notifier.GetSipUserPassword(), notifier.GetSipUserPasswdLength()};
}

}  // namespace

// Without a processor the service starts with no notifier and the normal configuration;
// takeIdentityOf can supply both later.
SipCommonComponentsBase::SipCommonComponentsBase(SipRequestProcessor* processor, vesk::ServiceType type,
                                                 const vesk::AuthPolicy& policy)
    : m_objectType(type),
      m_processor(processor),
      m_pSipConectionNotifier(processor ? processor->notifier() : nullptr),
      m_eMirelConfigId(processor ? processor->configId() : kMirelNormal),
      m_authenticator(*this, policy),
      m_clientNonceNumber(makeClientNonce()) {}

SipCommonComponentsBase::~SipCommonComponentsBase() {
  const vesk::CallScope scope;
  revokeHandles();
  releaseConnections();
}

// Opening and closing.

int SipCommonComponentsBase::openAfresh(const char* uri, rzCCConnType type) {
  if (vesk::viewOf(uri).empty()) {
    IMS_ERROR("%s::Open | SetupUri NULL%s", m_authenticator.serviceName(),
              m_objectType == vesk::kPublishService ? "/Empty" : "");
    return kErrInvalidArgument;
  }
  // Open clears the kept headers only when the service was closed. Clearing them here drops those
  // of an earlier request from a service that is already open, too.
  CleanAdditionalArray();
  // The qualified name calls this class's Open even where a derived class has its own.
  return SipCommonComponentsBase::Open(uri, type);
}

int SipCommonComponentsBase::Open(const char* uri, rzCCConnType type) {
  if (!connector()) {
    IMS_ERROR("SipCommonComponentsBase::Open | m_pSipConnector NULL. Cannot Proceed");
    return kErrGeneral;
  }
  IMS_TRACE("SipCommonComponentsBase::Open:%x", connector());
  // Opening twice is harmless to the first connection: the second call succeeds without reading
  // its URI.
  if (m_openState != OpenState::kClosed) return kErrNone;

  InitMembers();
  m_openState = OpenState::kOpened;
  // Without a URI the service stays in kOpened, with no main connection and with its identity and
  // password empty.
  if (!uri) return kErrNone;

  readSetupUri(uri);
  // The notifier needs no check here, because connector() returns null without one.
  const std::string_view password = passwordOf(*notifier());
  if (password.empty()) IMS_ERROR("SipCommonComponentsBase::Open | Password length is Zero");
  m_authenticator.setPassword(password);
  // For any other connection type the state remains kOpened, and no main connection is made.
  return type == kCcClientConnection ? openMainConnection() : 0;
}

void SipCommonComponentsBase::InitMembers() {
  m_pPrivateUserId.reset();
  m_pConnectionUri.reset();
  m_authenticator.setPassword({});
  CleanAdditionalArray();
}

void SipCommonComponentsBase::readSetupUri(std::string_view uri) {
  const vesk::TextHalves fields = vesk::splitOnce(uri, '?');
  // A URI without a question mark sets neither the user id nor the connection URI, so both stay
  // empty after InitMembers.
  if (!fields.found) return;

  const vesk::TextHalves identity = vesk::splitOnce(fields.before, ':');
  m_pPrivateUserId = identity.found ? identity.after : identity.before;
  if (m_pPrivateUserId->empty()) {
    IMS_SERIOUS("SipCommonComponentsBase::Open|empty PrivateUID ,using SCN uris");
    setPrivateUserId(notifier()->GetSipPrivateUserId());
  }

  // The second and third field are of no use to any service, unless one of them is the last.
  vesk::TextHalves field = vesk::splitOnce(fields.after, '?');
  // With "sip:bob?x?y?sip:alice" the user id is "bob", the field starts as "x", and the two rounds
  // move it on to "y" and "sip:alice". With "sip:bob?x" the loop does not run, and "x" becomes the
  // connection URI.
  for (int skipped = 0; skipped < 2 && field.found; ++skipped) field = vesk::splitOnce(field.after, '?');
  m_pConnectionUri = field.before;
}

int SipCommonComponentsBase::openMainConnection() {
  IMS_TRACE("Before Connector open");
  const rzSipConnectorInitParams params{
      .uri = connectionUri(), .configId = notifier()->GetMirelConfigId(), .dcmProfile = notifier()->dcmProfile()};
  IMS_TRACE("SipCommonComponentsBase::Open | MirelId = %d DCMProfileId = %x", params.configId, params.dcmProfile);

  // A listening URI would make the connector open an endpoint.
  rzSipConnParams parts;
  const bool listens =
      params.uri && connector()->rzSipDetermineConnectionType(params.uri, &parts) == Connector::kServerUri;
  SipConnection* opened = listens ? nullptr : connector()->open(&params, nullptr);
  IMS_TRACE("After connector open:%x", opened);
  if (!opened) {
    IMS_SERIOUS("SipCommonComponentsBase::Open | Connector open failed");
    // Back to closed, so that a later Open tries again instead of returning success at once.
    m_openState = OpenState::kClosed;
    // The connector was never asked to open a listening URI, so its last error would have nothing
    // to do with this refusal.
    return static_cast<int>(listens ? kErrInvalidArgument : connector()->rzSipGetLastErrorCode());
  }

  // The cast relies on the check above: with listening URIs turned away, what the connector opens
  // is taken for a client connection.
  setMainConnection(static_cast<SipClientConnection*>(opened));
  mainConnection()->setListener(this);
  m_openState = OpenState::kConnected;
  return kErrNone;
}

// Goes further than closeForGood, which leaves the user id, the connection URI, the password and
// the kept headers in place.
void SipCommonComponentsBase::Close() {
  const vesk::CallScope scope;
  closeForGood();
  InitMembers();
}

void SipCommonComponentsBase::closeForGood() {
  const vesk::CallScope scope;
  IMS_TRACE("Close()|m_pSipClientConnection:%x", mainConnection());
  // The state has to be read before it is overwritten below. A service that never got a main
  // connection through Open keeps its listeners.
  if (m_openState == OpenState::kConnected) forgetListeners();
  m_openState = OpenState::kClosed;
  releaseConnections();
}

// Computations are cancelled before the connections go, since a SIM result would otherwise come
// back to a request that is being torn down. The main connection is forgotten last, because the
// connector still needs it for the close; without a connector it is merely forgotten.
void SipCommonComponentsBase::releaseConnections() {
  withdraw();
  m_authenticator.cancelComputations();
  CleanUpGetNewClientConnInList();
  CleanUpResponseClientConnInList();
  if (connector() && mainConnection()) connector()->close(mainConnection());
  m_pSipClientConnection.reset();
}

// The endpoint.

Connector* SipCommonComponentsBase::connector() const {
  // Both the processor and the notifier must be there, so a caller that gets a connector may use
  // notifier() without a further check.
  return m_processor && notifier() ? m_processor->connector() : nullptr;
}

void SipCommonComponentsBase::takeIdentityOf(SipConnectionNotifier& notifier) {
  m_pSipConectionNotifier = &notifier;
  // With a processor, the configuration id that the constructor took from it stays in force.
  if (!m_processor) m_eMirelConfigId = notifier.GetMirelConfigId();
  setPrivateUserId(notifier.GetSipPrivateUserId());
  m_authenticator.setPassword(passwordOf(notifier));
}

void SipCommonComponentsBase::setPrivateUserId(const char* id) { m_pPrivateUserId = vesk::viewOf(id); }

const char* SipCommonComponentsBase::GetCnonceStr() const {
  // The text is made on the first call and kept, so that the returned pointer outlives the call
  // and later calls give the same nonce.
  if (m_clientNonce.empty()) m_clientNonce = std::to_string(m_clientNonceNumber);
  return m_clientNonce.c_str();
}

void SipCommonComponentsBase::setMainConnection(SipClientConnection* connection) {
  m_pSipClientConnection = connection;
}

SipConnection* SipCommonComponentsBase::getConnection() { return mainConnection(); }

void SipCommonComponentsBase::notifyRequest(SipConnectionNotifier* notifier) {
  IMS_TRACE("SipCommonComponentsBase::notifyRequest|Called");
  SetLastErrorCode(notifier ? kErrNone : kErrInvalidArgument);
  if (!notifier) return;

  SipServerConnection* request = notifier->acceptAndOpen();
  if (!request) {
    IMS_TRACE("SipCommonComponentsBase::notifyRequest|Server Connection NULL returning");
    SetLastErrorCode(notifier->rzSipGetLastErrorCode());
    return;
  }
  IMS_TRACE("SipCommonComponentsBase::notifyRequest|Method:%s not handle", request->method());
  // The request is accepted merely to be closed: this implementation handles no method, and sends
  // no response of its own.
  request->closeAndRelease();
}

// Listeners and errors.

void SipCommonComponentsBase::SetResponseListener(IMSResponseListener* listener) {
  // A null listener is refused and the earlier one stays in place; forgetListeners is what clears
  // it.
  if (listener) m_pResponseListener = listener;
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
}

void SipCommonComponentsBase::SetRequestListener(IMSRequestListener* listener) {
  if (listener) m_pRequestListener = listener;
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
}

void SipCommonComponentsBase::listenWith(IMSRequestListener& requests, IMSResponseListener& responses) {
  m_pRequestListener = &requests;
  m_pResponseListener = &responses;
  SetLastErrorCode(kErrNone);
}

void SipCommonComponentsBase::forgetListeners() {
  m_pResponseListener = nullptr;
  m_pRequestListener = nullptr;
}

void SipCommonComponentsBase::report(rzErrorCodes code) {
  // A service that has been closed, as its listener may do on any report, tells no more.
  if (isRetired()) return;
  if (m_pResponseListener) {
    m_pResponseListener->NotifyResponse(this, code);
  } else {
    IMS_ERROR("%s::notifyResponse | m_pResponseListener is NULL", m_authenticator.serviceName());
  }
}

// Lets each request end once for the listener. True means that this call marked the end, even if
// report then found no listener to tell.
bool SipCommonComponentsBase::reportEnd(SipClientConnection& request, rzErrorCodes code) {
  if (request.isEndReported()) {
    IMS_TRACE("%s::notifyResponse | %s has ended already, %d not reported", m_authenticator.serviceName(),
              request.method(), static_cast<int>(code));
    // The active response is dropped only if it belongs to this very request; one that belongs to
    // another request is still in use.
    if (activeResponse() && activeResponse()->mainConnection() == &request) dropResponse();
    return false;
  }
  // Marked before the report, because the listener may call back into the service; a second end of
  // the same request then takes the branch above.
  request.markEndReported();
  report(code);
  return true;
}

VESK_EXCEPTION_CODES SipCommonComponentsBase::GetLastErrorCode() {
  if (const SipConnection* connection = selectConnection(nullptr, vesk::kOwnMessage)) {
    return connection->rzSipGetLastErrorCode();
  }
  IMS_ERROR("%s::GetLastErrorCode() | No Connection", m_authenticator.serviceName());
  return kErrGeneral;
}

// The code is stored on the main connection, whichever connection is passed, and is lost when
// there is none.
void SipCommonComponentsBase::SetLastErrorCode(VESK_EXCEPTION_CODES code, SipConnection* /*connection*/) {
  if (mainConnection()) mainConnection()->VeskSetLastErrorCode(code);
}

// The dialog.

const char* SipCommonComponentsBase::GetDialogID() {
  SetLastErrorCode(kErrNone);
  if (!mainConnection()) {
    IMS_ERROR("SipCommonComponentsBase::GetDialogID | ERROR ClientConnection is NULL");
    return nullptr;
  }
  if (const SipDialog* dialog = mainConnection()->getDialog()) return dialog->getDialogID();
  IMS_ERROR("SipCommonComponentsBase::GetDialogID | ClientConnection does not have Dialog");
  SetLastErrorCode(kErrGeneral);
  return nullptr;
}

const char* SipCommonComponentsBase::GetReferredDialogID() {
  SipConnection* connection = getConnection();
  if (!connection) {
    IMS_ERROR("SipCommonComponentsBase::GetReferredDialogID | ERROR ClientConnection is NULL");
    return nullptr;
  }
  // static_cast checks nothing at run time, so isOutgoing has to decide which of the two types the
  // connection really is.
  return connection->isOutgoing() ? static_cast<SipClientConnection*>(connection)->getReferredDialogID()
                                  : static_cast<SipServerConnection*>(connection)->getReferredDialogID();
}

void SipCommonComponentsBase::setSipDialogID(const char* dialogId) {
  if (dialogId) {
    // The same dialog comes with each response, so the text goes where the last one was.
    if (!m_pSipDialogID) m_pSipDialogID.emplace();
    *m_pSipDialogID = std::string_view(dialogId);
    return;
  }
  IMS_SERIOUS("SipCommonComponentsBase::setSipDialogID | DialogID is NULL");
  // A null id also clears the stored one, so the text of an earlier dialog cannot be mistaken for
  // the current one.
  m_pSipDialogID.reset();
  SetLastErrorCode(kErrInvalidArgument);
}

// The registration.

int SipCommonComponentsBase::GetSipRegistrationStatus(RZ_SIP_MIREL_ID id) {
  SetLastErrorCode(kErrNone);
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_SERIOUS("SipCommonComponentsBase::GetSipRegistrationStatus | Critical member NULL");
    SetLastErrorCode(kErrNoMemory);
    return kRegistrationUnknown;
  }
  if (!notifier()) {
    IMS_ERROR("SipCommonComponentsBase::GetSipRegistrationStatus | m_pSipConectionNotifier is  NULL");
    SetLastErrorCode(kErrGeneral);
    return kRegistrationUnknown;
  }
  // IETF mode counts as registered without a look at the configuration, so callers that wait for a
  // registration can go on.
  if (notifier()->GetRegistrationMode() == kIetfMode) {
    IMS_TRACE("SipCommonComponentsBase::GetSipRegistrationStatus | IETF mode. Invalid. Returning RZE_REGISTERED");
    return RZE_REGISTERED;
  }
  // Any status other than zero counts as registered. A missing configuration or notifier gives
  // kRegistrationUnknown above, which callers can tell from a plain "not registered".
  if (config->GetSipRegistrationStatus(id) == 0) return kUeNotRegistered;
  IMS_TRACE("SipCommonComponentsBase::GetSipRegistrationStatus | UE Registered");
  return RZE_REGISTERED;
}

void SipCommonComponentsBase::SetSipRegistrationStatus(int status, RZ_SIP_MIREL_ID id) {
  SetLastErrorCode(kErrNone);
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_SERIOUS("CommonComponentsBase::GetSipRegistrationStatus | Critical member NULL");
  } else if (!notifier()) {
    IMS_ERROR("CommonComponentsBase::SetSipRegistrationStatus | m_pSipConectionNotifier is  NULL");
  } else if (notifier()->GetRegistrationMode() == kIetfMode) {
    IMS_ERROR("SipCommonComponentsBase::GetSipRegistrationStatus | IETF mode. Invalid");
  } else {
    config->SetSipRegistrationStatus(status, id);
  }
}

bool SipCommonComponentsBase::mayResend(const SipConnection& request) {
  if (request.CanMsgBeSentOutWithoutReg()) return true;
  IMS_ERROR("%s::notifyResponse | Not registered. Will not send", m_authenticator.serviceName());
  return false;
}
