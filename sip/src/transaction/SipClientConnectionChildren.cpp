// The connections that responses arrive in: making them, sorting them into dialogs, and receiving them.

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk::sip_status;

namespace {

// These leave the call open and make no dialog: all but the first ask for the INVITE to be sent again.
constexpr int kDialogFreeStatuses[] = {
    kTrying, kUnauthorized, kProxyAuthenticationRequired, kSessionIntervalTooSmall, kIntervalTooBrief, kTooManyHops};

bool answers(const SipConnection& response, std::string_view method) {
  return vesk::contains(response.headerValue("CSeq"), method);
}

bool answersRequestOf(const SipConnection& response, const SipConnection& sender) {
  const auto cseq = response.cseq();
  return cseq && cseq->number == sender.cseqNumber();
}

bool belongsToInviteDialog(const SipConnection& response) {
  const int status = response.rzSipGetStatusCode();
  return answers(response, "INVITE") &&
         std::count(std::begin(kDialogFreeStatuses), std::end(kDialogFreeStatuses), status) == 0;
}

// Only a To tag tells the dialogs of a forked INVITE apart; a response without one comes from a UA that cannot fork
// (RFC 3261, 12.1.2).
bool foundsFork(const SipConnection& response) { return belongsToInviteDialog(response) && !response.toTag().empty(); }

std::uint32_t rseqOf(const SipConnection& response) {
  return vesk::readDecimal(response.headerValue("RSeq")).value_or(0);
}

void rememberForPrack(SipDialog& dialog, const SipConnection& response) {
  dialog.rzSipSetPrevRSeqRecv(rseqOf(response));
  dialog.rzSipSetPrevCSeqRecv(response.headerValue("CSeq").data());
}

}  // namespace

// Reliable provisional responses count up by one within each request of a dialog (RFC 3262, 4).
int SipClientConnection::CheckFor1xxRetransmission(SipClientConnection* response) {
  if (!response || !response->hasHeader("CSeq")) {
    SIP_ERROR("SipClientConnection::CheckFor1xxRetransmission | No CSeq in Response");
    return 1;
  }
  if (!vesk::isProvisional(response->rzSipGetStatusCode()) || !belongsToInviteDialog(*response)) return 0;
  const SipClientConnection* fork = response->hasHeader("RSeq") ? rzSipGetForkedConnByDialogId(response) : nullptr;
  if (!fork) return 0;

  SipDialog& dialog = *fork->rzSipGetActiveDialog();
  const bool isSameRequest =
      vesk::leadingDigits(vesk::viewOf(dialog.previousCSeq())) == vesk::leadingDigits(response->headerValue("CSeq"));
  const std::uint32_t previous = isSameRequest ? dialog.previousRSeq() : 0;
  const std::uint32_t rseq = rseqOf(*response);
  if (previous == 0 || rseq == previous + 1) {
    rememberForPrack(dialog, *response);
    return 0;
  }
  if (rseq <= previous) {
    SIP_TRACE("SipClientConnection::CheckFor1xxRetransmission | Retransmitted Reliable response");
  } else {
    SIP_ERROR("SipClientConnection::CheckFor1xxRetransmission | ***** ILLEGAL RSeq *****");
  }
  return 1;
}

SipClientConnection* SipClientConnection::rzSipGetForkedConnByDialogId(SipConnection* message) {
  if (!message) {
    SIP_ERROR("SipClientConnection::rzSipGetForkedConnByDialogId | n_pSipNewConnection is Null");
    return nullptr;
  }
  SipClientConnection* fork = m_forks.findByDialog(*message);
  if (fork) {
    SIP_TRACE(
        "SipClientConnection::rzSipGetForkedConnByDialogId | Invite Connection %x has Matching Dialog ForkedConnection "
        "%x",
        this, fork);
  }
  return fork;
}

// Making a child.

// The connection whose dialog the response belongs to; null when it founds a new one.
SipClientConnection* SipClientConnection::chooseParent(SipClientConnection& response) {
  if (!foundsFork(response)) return this;
  if (SipClientConnection* fork = rzSipGetForkedConnByDialogId(&response)) return fork;
  return vesk::isFailure(response.rzSipGetStatusCode()) ? m_forks.oldest() : nullptr;
}

SipClientConnection* SipClientConnection::CreateNewChildConnection(SipClientConnection* response) {
  if (!response || !response->hasHeader("CSeq")) {
    SIP_ERROR("SipClientConnection::CreateNewChildConnection | No CSeq in Response");
    return nullptr;
  }
  // Only a fork sends requests, and so needs a companion.
  const bool isOfNewDialog = foundsFork(*response) && !m_forks.findByDialog(*response);
  return vesk::make<SipClientConnection>(isOfNewDialog ? kServerSideConnection : kResponseCarrier).release();
}

SipClientConnection* SipClientConnection::CreateAndInitNewChildConnection(SipClientConnection* response) {
  const vesk::CallScope scope;
  if (!response || !response->hasHeader("CSeq")) {
    SIP_ERROR("SipClientConnection::CreateAndInitNewChildConnection | %s",
              response ? "No CSeq in Response" : "pClientConnectionis NULL");
    return nullptr;
  }
  const short status = response->rzSipGetStatusCode();
  rzSipSetLastStatusCode(status);

  // The limit is on early dialogs. An answer takes a slot beyond it; one that finds no room either is still
  // acknowledged, and then ended (RFC 3261, 13.2.2.4).
  SipClientConnection* parent = chooseParent(*response);
  const bool isAnswer = vesk::isSuccess(status);
  if (!parent && (isAnswer ? !m_forks.hasRoomForAnswer() : m_forks.isFull())) {
    SIP_ERROR("SipClientConnection::CreateAndInitNewChildConnection | Max forked Connections reached");
    if (isAnswer) endUnwantedAnswer(*response);
    return nullptr;
  }
  if (vesk::isProvisional(status) && !answers(*response, "INVITE") && !keepRequestText()) return nullptr;

  vesk::Owned<SipClientConnection> owner(CreateNewChildConnection(response));
  SipClientConnection* child = owner.get();
  if (!child) {
    SIP_SERIOUS("ERROR:SipClientConnection::CreateAndInitNewChildConnection:: new failed");
    VeskSetLastErrorCode(kErrNoMemory);
    return nullptr;
  }
  describeChild(*child, *response);
  SIP_TRACE("SipClientConnection::CreateAndInitNewChildConnection | Added to the Child Connection Linked List");

  if (parent == this) {
    SIP_TRACE(
        "SipClientConnection::CreateAndInitNewChildConnection | %s",
        answers(*child, "INVITE") ? "Invite 100/401/407 response. Use main Conn" : "Received Non-Invite response");
  } else if (parent && parent->cseqNumber() != cseqNumber() && answersRequestOf(*child, *this)) {
    renewFork(*parent);
  }
  if (parent == this && vesk::isSuccess(status) && belongsToInviteDialog(*child)) openTaglessDialog(*child);
  if (parent) {
    // A re-INVITE that is sent again meets the fork of its first attempt, from which the ACK is made.
    if (isReInvite() && parent->cseqNumber() != cseqNumber()) copyInviteContextTo(*parent);
    child->rzSipSetParentClientConn(parent);
    m_responses.push(std::move(owner));
  } else if (!foundFork(std::move(owner))) {
    return nullptr;
  }
  if (belongsToInviteDialog(*child)) settleForks(status, *child->parentConnection());
  return child;
}

void SipClientConnection::describeChild(SipClientConnection& child, SipClientConnection& response) {
  // The parsed response goes when its child is made.
  response.handOverResponse(child);
  if (const char* name = rzSipGetMethod()) child.rzSipSetMethodName(name);
  child.rzSipSetMainClientConn(this);
  child.rzSipSetConnNotifier(notifier());
  child.rzSipSetCallCSeqNum(static_cast<int>(cseqNumber()));
  child.SetMidDialogConn(isMidDialog());

  SipDialog* dialog = rzSipGetActiveDialog();
  if (dialog && dialog->isConfirmed() && answers(child, "SUBSCRIBE")) child.rzSetDialog(dialog);
}

// A request other than INVITE is still repeated after a provisional response (RFC 3261, 17.1.2.2), when receive() may
// have replaced its headers. So its text is kept while they are still there.
bool SipClientConnection::keepRequestText() {
  if (hasRetransmissionText()) return true;
  if (rzSipBuildFinalmessage() == 0) return false;
  setRetransmissionText(messageText());
  releaseMessageText();
  return true;
}

bool SipClientConnection::foundFork(vesk::Owned<SipClientConnection> fork) {
  copyInviteContextTo(*fork);
  if (privacy()) fork->rzSetPrivacyHeader(privacy());
  fork->setListener(listener());
  if (!listener()) {
    SIP_ERROR("SipClientConnection::CreateAndInitNewChildConnection  | m_pSipClientConnectionListener is NULL");
  }
  if (!openForkDialog(*fork)) return false;

  if (VeskSipLib* library = VeskSipLib_SO::Instance()) library->rzSipAddSipClientConnection(fork.get());
  fork->rzSipRegWithRoutingMgr(vesk::kAddCallIdEvent, vesk::kCallIdRegistered);

  SIP_TRACE("SipClientConnection::CreateAndInitNewChildConnection | Add to the Forked Client Conn List %x", fork.get());
  m_responses.pushBorrowed(*fork);
  m_forks.add(std::move(fork));
  rzSipPrintForkedConnList();
  return true;
}

// A re-INVITE stays in its dialog; the response to a first INVITE makes a new one.
bool SipClientConnection::openForkDialog(SipClientConnection& fork) {
  SipDialog* dialog = isReInvite() ? rzSipGetActiveDialog() : fork.rzSipGetDialog();
  if (!dialog) {
    SIP_ERROR("SipClientConnection::CreateAndInitNewChildConnection  | %s",
              isReInvite() ? "ReInvite Main connection has No Shared Dialog" : "Could not get Dialog");
    return isReInvite();
  }
  if (fork.hasHeader("RSeq")) rememberForPrack(*dialog, fork);
  if (isReInvite()) {
    fork.rzSetDialog(dialog);
    dialog->rzSipSetSipConection(&fork);
    return true;
  }

  if (fork.keptContact()) dialog->rzSipSetContactValue(fork.keptContact());
  if (privacy()) dialog->rzSetPrivacyHeader(privacy());
  dialog->SetAppCallId(m_appCallId);
  dialog->rzSipAddRecentInviteConn(&fork);
  copySessionTimerTo(*dialog);
  return true;
}

// A 2xx without a To tag still makes a dialog, whose remote tag is null (RFC 3261, 12.1.2). There can be only one
// such, and it is the main connection's own.
void SipClientConnection::openTaglessDialog(SipClientConnection& child) {
  if (isReInvite() || rzSipGetActiveDialog()) return;
  // Made from the response, since this connection may show another one by now.
  SipDialog* dialog = child.rzSipGetDialog();
  if (!dialog) {
    SIP_ERROR("SipClientConnection::CreateAndInitNewChildConnection  | Could not get Dialog");
    return;
  }
  rzSetDialog(dialog);
  child.rzSetDialog(nullptr);
  dialog->rzSetDialogCreatingConn(this);
  dialog->rzSetLatestConnection(this);
  if (privacy()) dialog->rzSetPrivacyHeader(privacy());
  dialog->SetAppCallId(m_appCallId);
  dialog->rzSipAddRecentInviteConn(this);
  copySessionTimerTo(*dialog);
}

// The INVITE has been sent anew since the fork was founded, after a challenge or a 422. What the fork sends from now on
// has to follow that INVITE.
void SipClientConnection::renewFork(SipClientConnection& fork) {
  copyInviteContextTo(fork);
  fork.m_isAnswerKept = false;
  SipDialog* dialog = fork.rzSipGetActiveDialog();
  if (!dialog || dialog->isConfirmed()) return;
  dialog->rzSipSetLocalCSeqValue(std::max(dialog->localCSeq(), cseqNumber()));
  if (!isReInvite()) copySessionTimerTo(*dialog);
}

void SipClientConnection::copySessionTimerTo(SipDialog& dialog) {
  if (ownSessionTimer()) dialog.rzSipSetSessionTimer(vesk::make<SipSessionTimer>(ownSessionTimer()).release());
}

// What a final response means for the dialogs of all forks (RFC 3261, 13.2.2).

void SipClientConnection::settleForks(int status, SipClientConnection& parent) {
  if (vesk::isFailure(status)) return rzSipSetForkedDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  if (!vesk::isSuccess(status)) return;

  if (SipDialog* dialog = parent.rzSipGetActiveDialog()) {
    dialog->rzSipStopFinalRespTimer();
    if (!dialog->isConfirmed()) dialog->rzSipSetDialogState(RZ_SIP_DIALOG_CONFIRMED_STATE);
  }
  rzSipStartFinalRespWaitInForkedDialogs();
}

void SipClientConnection::rzSipStartFinalRespWaitInForkedDialogs() {
  for (const auto& fork : m_forks) {
    SipDialog* dialog = fork->rzSipGetActiveDialog();
    if (!dialog) {
      SIP_ERROR("SipClientConnection::rzSipStartFinalRespWaitInForkedDialogs | Dialog Null in SCC %x", fork.get());
    } else if (dialog->storedState() == RZ_SIP_DIALOG_EARLY_STATE) {
      dialog->rzSipStartFinalRespTimer();
    } else {
      SIP_TRACE("SipClientConnection::rzSipStartFinalRespWaitInForkedDialogs | Dialog not Early %x", dialog);
    }
  }
}

void SipClientConnection::rzSipSetForkedDialogState(RZ_SIP_DIALOG_STATES state) {
  for (const auto& fork : m_forks) {
    SipDialog* dialog = fork->rzSipGetActiveDialog();
    if (!dialog) {
      SIP_ERROR("SipClientConnection::rzSipSetForkedDialogState | Dialog Null in Conn %x", fork.get());
    } else if (state == RZ_SIP_DIALOG_TERMINATED_STATE && dialog->isConfirmed()) {
      SIP_TRACE("rzSipSetForkedDialogState::skipping setting of dialog state %x dialog ", dialog);
    } else {
      dialog->rzSipSetDialogState(state);
    }
  }
}

const char* SipClientConnection::getReferredDialogID() {
  for (const auto& fork : m_forks) {
    const SipDialog* dialog = fork->rzSipGetActiveDialog();
    if (dialog && dialog->isReferred()) return dialog->getDialogID();
  }
  return nullptr;
}

// Receiving and dropping.

void SipClientConnection::rzSipCopyConnectionInfo(SipClientConnection* destination) {
  if (!destination || destination == this || headerStore().size() == 0) {
    SIP_ERROR("SipClientConnection::rzSipCopyConnectionInfo | No destination or no headers");
    return;
  }
  destination->copyAllHeaders(*this);
  copyResponseTexts(*destination);
}

void SipClientConnection::handOverResponse(SipClientConnection& destination) {
  if (&destination == this || headerStore().size() == 0) {
    SIP_ERROR("SipClientConnection::rzSipCopyConnectionInfo | No destination or no headers");
    return;
  }
  destination.takeAllHeaders(*this);
  copyResponseTexts(destination);
}

// What goes with the headers; the Contact value and the Privacy value are read from them.
void SipClientConnection::copyResponseTexts(SipClientConnection& destination) const {
  destination.rzSipSetStatusCode(rzSipGetStatusCode());
  destination.clearResponseTexts();
  destination.rzSipSetResponsePhrase(reasonPhrase());
  destination.rzSipSetResponseLine(responseLine());
  destination.rzSipSetContactValue();
  if (privacy()) destination.rzSetPrivacyHeader(privacy());
  destination.rzSipSetMessageBody(hasBody() ? body().data() : nullptr, static_cast<unsigned int>(body().size()));
}

int SipClientConnection::receive(unsigned int timeout) {
  const vesk::CallScope scope;
  if (timeout != 0) {
    SIP_ERROR("SipClientConnection::Receive | Only a timeout of 0 is supported");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  SipClientConnection* oldest = m_responses.oldest();
  if (!oldest) {
    SIP_ERROR("SipClientConnection::Receive::List is Empty ::Returning false");
    VeskSetLastErrorCode(kErrNone);
    return 0;
  }
  SipDialog* dialog = rzSipReceive(oldest);
  if (hasMethod("INVITE") || hasMethod("ACK")) {
    if (dialog) {
      rzSipSetRecieveDialog(dialog);
    } else {
      SIP_TRACE("SipClientConnection::Receive | Dialog returned is NULL");
    }
  }
  VeskSetLastErrorCode(kErrNone);
  return 1;
}

int SipClientConnection::rzSipReceiveLastConnection() {
  SipClientConnection* newest = m_responses.newest();
  if (!newest) {
    SIP_ERROR("SipClientConnection::rzSipReceiveLastConnection | List is Empty..Returning false");
    return 0;
  }
  rzSipReceive(newest);
  return 1;
}

SipDialog* SipClientConnection::rzSipReceive(SipClientConnection* child) {
  const vesk::CallScope scope;
  if (!child) {
    SIP_ERROR("SipClientConnection::rzSipReceive | Input parameter is null");
    return nullptr;
  }
  SipClientConnection* parent = child->parentConnection();
  if (child != this) {
    showResponse(*child);
    if (parent && parent != this) parent->showResponse(*child);
  }
  m_responses.take(child);

  SipDialog* dialog = parent ? parent->rzSipGetActiveDialog() : nullptr;
  if (dialog) {
    dialog->rzSetLatestConnection(parent);
  } else {
    SIP_TRACE("SipClientConnection::rzSipReceive | Dialog is Not Present");
  }
  return dialog;
}

// The response's headers are there to be read; none of them is to go out again.
void SipClientConnection::showResponse(SipClientConnection& child) {
  if (&child != this) {
    child.rzSipCopyConnectionInfo(this);
    ReleaseMultipart();
  }
  rzSipSetAllHeadersToNotNeeded();
}

void SipClientConnection::rzSipDeleteChildConnection(SipClientConnection* child) {
  const vesk::CallScope scope;
  SIP_TRACE("SipClientConnection::rzSipDeleteChildConnection - this = %x, SC:%x", this, child);
  if (!m_responses.contains(child)) {
    SIP_ERROR("SipClientConnection::rzSipDeleteChildConnection | Not Found in Child Linked List to delete: %x", child);
    return;
  }
  SIP_TRACE("SipClientConnection::rzSipDeleteChildConnection | Removed from Child Linked List - SCC = %x", child);
  m_responses.take(child);
  m_forks.take(child);
}

void SipClientConnection::rzSipDeleteTailChildConnection(SipClientConnection* child) {
  if (!child || !m_responses.newest()) {
    SIP_ERROR("SipClientConnection::rzSipDeleteTailChildConnection | List is Empty or n_pNewRespClientConn is NULL");
  } else if (m_responses.newest() != child) {
    SIP_TRACE("SipClientConnection::rzSipDeleteTailChildConnection | n_pNewRespClientConn is not the Tail SCC: %x",
              child);
  } else {
    rzSipDeleteChildConnection(child);
  }
}
