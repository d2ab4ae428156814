// A session's life cycle, its dialogs, and the connection that an operation works on.

#include "imscore/sipcore/inc/SipSessionService.h"

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::kOwnMessage;
using vesk::SessionDialog;
using vesk::viewOf;

namespace {

// DialogService gets this policy once, at construction. The resend limit comes from KeptRequest,
// the type that m_invite is made of, so the policy has no number of its own to keep in step.
constexpr vesk::AuthPolicy kAuthPolicy{
    .service = "SipSessionService", .keepsAnswering = true, .maxResends = vesk::KeptRequest::kMaxNegotiatedResends};

}  // namespace

SipSessionService::SipSessionService(SipRequestProcessor* processor)
    : DialogService(processor, vesk::kSessionService, kAuthPolicy), MafTimer(0, 0) {}

SipSessionService::~SipSessionService() {
  IMS_TRACE("SipSessionService::~SipSessionService() this %x", this);
  // A derived part is already destroyed here, so the call names this class's Close() outright. A
  // subclass that overrides Close() has to release its own state in its own destructor.
  SipSessionService::Close();
}

int SipSessionService::Open(const char* uri, rzCCConnType /*type*/) {
  // A null or empty URI is refused before any member changes, so a session that was open stays as
  // it was.
  if (viewOf(uri).empty()) {
    IMS_TRACE("SipSessionService::Open | pSetupUri is NULL/Empty");
    return kErrInvalidArgument;
  }
  IMS_TRACE("SipSessionService::Open | SetupURI: %s", uri);
  setRequestInProgress(CC_METHOD_NONE);
  // Open() puts the object back to a first INVITE. ReInviteEx() sets m_bReInvite and
  // m_hasOrigSession again, so it has to be called after Open(), never before it.
  m_bReInvite = m_hasOrigSession = m_bCleanupTimerRunning = false;
  m_pOrigSessionService.reset();

  const int result = openAfresh(uri, kCcClientConnection);
  if (!mainConnection()) IMS_SERIOUS("SipSessionService::Open | failed to create a new SipClientConnection");
  return result;
}

void SipSessionService::Close() {
  const vesk::CallScope scope;
  IMS_TRACE("SipSessionService::close() this %x", this);
  m_invite.restart();
  m_invite.body().clear();
  m_isInviteUnsent = m_isInviteCancelled = false;

  // The established session goes on from its own INVITE.
  SipDialog* shared = m_hasOrigSession ? settingsDialog() : nullptr;
  // This must run while the list still has its dialogs and m_hasOrigSession is still set, because
  // settingsDialog() reads the first entry. A dialog without a creating connection is left alone.
  if (shared && shared->creatingConnection()) shared->SetMainConnAsLatest();
  m_hasOrigSession = false;
  m_pOrigSessionService.reset();

  DialogService::Close();
  dropSessionTimerSettings();
  setRequestInProgress(CC_METHOD_NONE);
  StopTimer();
  // The list goes last, since settingsDialog() answers null once it is empty.
  CleanupSipDialogList();
}

void SipSessionService::SetAppCallId(unsigned int id) {
  if (mainConnection()) mainConnection()->SetAppCallId(id);
}

// Lighter than Close(): the dialogs, the timer and the connection stay. With m_eInDialogRequest
// back at CC_METHOD_NONE, InviteEx() stops answering kRequestInProgress.
void SipSessionService::memCleanUp() {
  m_eInDialogRequest = CC_METHOD_NONE;
  m_invite.body().clear();
}

// Choosing a connection.

SessionDialog* SipSessionService::findDialog(const char* operation, const char* dialogId) {
  // A given id must match exactly. An unknown one yields null and does not fall back to the only
  // dialog in the list.
  if (!viewOf(dialogId).empty()) {
    SessionDialog* entry = m_dialogs.find(dialogId);
    if (!entry) IMS_ERROR("SipSessionService::%s | Invalid Dialog ID", operation);
    return entry;
  }
  if (m_dialogs.size() > 1) {
    IMS_SERIOUS("SipSessionService::%s | n_pSipDialogID is NULL when more Sip Dialogs", operation);
  }
  // Without an id the choice must be unambiguous: one listed dialog is taken, while none or two
  // give null. Callers of a forked INVITE therefore have to pass the id.
  return m_dialogs.size() == 1 && m_dialogs[0].dialog ? &m_dialogs[0] : nullptr;
}

SipClientConnection* SipSessionService::getMatchingSipClientConn(const char* dialogId, int which) {
  // Asking for the active response when there is none is no error: the search goes on and ends at
  // a request's connection.
  if (which == vesk::kActiveResponse && activeResponse()) {
    IMS_TRACE("SipSessionService::getMatchingSipClientConn | The Recent Response Conn is->%x", activeResponse());
    return activeResponse();
  }
  // The dialogs of an earlier, failed INVITE have no say in the one that is being built.
  if (viewOf(dialogId).empty() && (m_dialogs.empty() || m_isInviteUnsent)) return mainConnection();
  const SessionDialog* entry = findDialog("getMatchingSipClientConn", dialogId);
  return entry ? entry->clientConnection() : nullptr;
}

SipConnection* SipSessionService::getDialogCreatingConnection(const char* dialogId) {
  // This only logs. With an empty list findDialog() returns null as well, and so does this method.
  if (!dialogId && m_dialogs.empty()) {
    IMS_ERROR("SipSessionService::getDialogCreatingConnection | m_pDialogHead is NULL");
  }
  const SessionDialog* entry = findDialog("getDialogCreatingConnection", dialogId);
  SipConnection* creator = entry ? entry->dialog->creatingConnection() : nullptr;
  if (creator) IMS_TRACE("SipSessionService::getDialogCreatingConnection | Dialog Creating Conn is->%x", creator);
  return creator;
}

SipConnection* SipSessionService::selectConnection(const char* dialogId, int which) {
  return getMatchingSipClientConn(dialogId, which);
}

SipClientConnection* SipSessionService::currentRequest(const char* dialogId) {
  // Asking for kOwnMessage rules out the active response, so header changes and error codes land
  // on this side's request even while a response is being read.
  return getMatchingSipClientConn(dialogId, kOwnMessage);
}

SipConnection* SipSessionService::timerConnection(const char* dialogId) { return currentRequest(dialogId); }

// Session-wide settings are taken from the first dialog in the list, whatever the number of forks.
// The result is null before a dialog is listed.
SipDialog* SipSessionService::settingsDialog() { return m_dialogs.empty() ? nullptr : m_dialogs[0].dialog.get(); }

// The dialogs.

const char* SipSessionService::GetDialogID() {
  if (m_dialogs.empty()) {
    IMS_ERROR("SipSessionService::GetDialogID | No Dialog yet");
  } else if (m_dialogs.size() > 1) {
    // With several forks no single id would be right, so the answer is null.
    // GetNextDialogIdOnClose() walks through them instead.
    IMS_SERIOUS("SipSessionService::GetDialogID | Api unusable when more then one Sip Dialogs");
  } else if (!m_dialogs[0].dialog) {
    IMS_SERIOUS("SipSessionService::GetDialogID | Sip Dialog is NULL in m_pDialogHead");
  } else {
    return m_dialogs[0].dialog->getDialogID();
  }
  return nullptr;
}

int SipSessionService::sipGetDialogState(const char* dialogId) {
  SipDialog* dialog = nullptr;
  if (CheckandReturnSipDialogInList(dialogId, &dialog)) return dialog->storedState();
  IMS_ERROR("SipSessionService::sipGetDialogState | Invalid Dialog ID");
  // An unknown id is answered with the state of a new dialog, so the return value alone does not
  // tell the two apart.
  return RZ_SIP_DIALOG_NEW_STATE;
}

// A dialog without an id, which a response without a To tag makes, must not end the walk.
const char* SipSessionService::GetNextDialogIdOnClose() {
  while (m_nextDialogOnClose < m_dialogs.size()) {
    // The position is kept between calls and moves on before the test, so an entry that is skipped
    // is not looked at again. With dialogs A, one without an id, and B, three calls give A, B and
    // null. CleanupSipDialogList() sets the position back to 0.
    const vesk::DialogRef& dialog = m_dialogs[m_nextDialogOnClose++].dialog;
    if (dialog && dialog->getDialogID()) return dialog->getDialogID();
  }
  IMS_ERROR("SipSessionService::GetNextDialogIdOnClose | Dialog List is Empty");
  return nullptr;
}

int SipSessionService::AddSipDialogInList(SipDialog* dialog) {
  if (!dialog) {
    IMS_SERIOUS("SipSessionService::AddSipDialogInList | Sip Dailog is NULL");
    return 0;
  }
  // Adding a dialog twice is harmless: the second call succeeds without a second entry.
  // startReInvite() relies on this and looks the entry up right after the call.
  if (m_dialogs.find(*dialog)) return 1;

  const vesk::CallScope scope;
  m_dialogs.add(*dialog);
  if (!dialog->isTerminated()) dialog->rzSipSetIsDialogGivenToApp(1);
  PrintSipDialogLinkList();
  return 1;
}

int SipSessionService::CheckSipDialogInList(SipDialog* dialog) {
  const bool isListed = dialog && m_dialogs.find(*dialog);
  // The last error tells apart what the return value cannot: kErrGeneral for a dialog that is not
  // listed, kErrInvalidArgument for a null one.
  SetLastErrorCode(isListed ? kErrNone : dialog ? kErrGeneral : kErrInvalidArgument);
  return isListed;
}

int SipSessionService::CheckandReturnSipDialogInList(const char* dialogId, SipDialog** dialog) {
  if (!dialogId || !dialog) {
    IMS_ERROR("SipSessionService::CheckandReturnSipDialogInList | Input parameter is NULL");
    return 0;
  }
  const SessionDialog* entry = m_dialogs.find(dialogId);
  // The output is written only on a match, so the caller has to initialise its pointer first, as
  // sipGetDialogState() does.
  if (entry) *dialog = entry->dialog.get();
  return entry != nullptr;
}

int SipSessionService::RemoveSipDialogInList(SipDialog* dialog) {
  const SessionDialog* entry = dialog ? m_dialogs.find(*dialog) : nullptr;
  if (!entry) {
    IMS_SERIOUS("SipSessionService::RemoveSipDialogInList| Sip Dialog is NOT in LIST -->%x", dialog);
    return 0;
  }
  // A shared dialog counts as success but keeps both its entry and its listener. A result of 1
  // therefore does not prove that the dialog has left the list.
  if (entry->isShared()) {
    IMS_TRACE("RemoveSipDialogInList | SipDailog is Shared ->%x", dialog);
    return 1;
  }
  const vesk::CallScope scope;
  // The listener is cleared before the entry goes, and only if it is still this session. A
  // listener that has been set since then keeps receiving the events.
  if (dialog->eventListener() == this) dialog->SetDialogEventListener(nullptr);
  m_dialogs.remove(*dialog);
  PrintSipDialogLinkList();
  return 1;
}

void SipSessionService::CleanupSipDialogList() {
  const vesk::CallScope scope;
  for (const SessionDialog& entry : m_dialogs) {
    // A shared dialog can live on after its entry is gone. If it still had this session as its
    // listener, it would go on delivering events to it.
    if (entry.dialog && entry.dialog->eventListener() == this) entry.dialog->SetDialogEventListener(nullptr);
    if (m_bReInvite) IMS_TRACE("Removing only Node as SipDailog is Shared ---->%x", entry.dialog.get());
  }
  m_dialogs.clear();
  m_nextDialogOnClose = 0;
}

void SipSessionService::PrintSipDialogLinkList() const {
  IMS_TRACE("********* FORKING SipDialog Link List - BEGIN *********");
  for (const SessionDialog& entry : m_dialogs) IMS_TRACE("---->%x", entry.dialog.get());
  IMS_TRACE("********* FORKING SipDialog Link List - END *********");
}

// The last error.

VESK_EXCEPTION_CODES SipSessionService::GetLastErrorCode(const char* dialogId) {
  // Error codes are stored on connections, not in the session, so the answer depends on which
  // connection the id selects. Without a connection it is kErrGeneral.
  if (const SipConnection* connection = currentRequest(dialogId)) return connection->rzSipGetLastErrorCode();
  IMS_ERROR("SipSessionService::GetLastErrorCode | No Connection");
  return kErrGeneral;
}

void SipSessionService::SetLastErrorCode(VESK_EXCEPTION_CODES code, SipConnection* connection) {
  // A null connection means the main one. If that is missing too, the code is dropped silently.
  if (!connection) connection = mainConnection();
  if (connection) connection->VeskSetLastErrorCode(code);
}

void SipSessionService::SetLastErrorCode(VESK_EXCEPTION_CODES code, const char* dialogId) {
  // An id that selects no connection passes null on, so the code ends up on the main connection.
  SetLastErrorCode(code, currentRequest(dialogId));
}

int SipSessionService::fail(VESK_EXCEPTION_CODES code, SipConnection* connection) {
  SetLastErrorCode(code, connection);
  // The result is the same whatever the code, which lets callers write "return fail(code)". The
  // reason has to be fetched through GetLastErrorCode().
  return vesk::kRequestFailed;
}
