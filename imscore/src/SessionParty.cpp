#include "imscore/inc/SessionParty.h"

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {

SessionParty::SessionParty(RequestProcessor* processor, const char* name)
    : CommonComponentsBase(processor), m_name(name) {}

SessionParty::~SessionParty() = default;

RequestProcessor* SessionParty::processor() const { return static_cast<RequestProcessor*>(sipProcessor()); }

DialogService* SessionParty::dialogService() const { return static_cast<DialogService*>(wrapped()); }

// Settings.

int SessionParty::EnableSessionTimer(const rzSessionTimerConfigParams* settings) {
  if (!settings) {
    IMS_ERROR("%s::EnableSessionTimer | Input Paramater NULL", m_name);
  } else if (!dialogService()) {
    IMS_ERROR("%s::EnableSessionTimer | m_pSip%s NULL", m_name, m_name);
  } else {
    return dialogService()->EnableSessionTimer(settings);
  }
  return 0;
}

void SessionParty::DisableSessionTimer() {
  if (dialogService()) return dialogService()->DisableSessionTimer();
  IMS_ERROR("%s::DisableSessionTimer | m_pSip%s NULL", m_name, m_name);
}

rzSessionTimerConfigParams* SessionParty::GetSessionTimerConfigParams() {
  if (dialogService()) return dialogService()->GetSessionTimerConfigParams();
  IMS_SERIOUS("%s::GetSessionTimerConfigParams | m_pSip%s is NULL", m_name, m_name);
  return nullptr;
}

void SessionParty::SetQoSMode(RzeQoSProfileMode mode) {
  SetLastErrorCode(m_pSessionHolder ? kErrNone : kErrGeneral);
  if (m_pSessionHolder) return m_pSessionHolder->SetQoSMode(mode);
  IMS_ERROR("%s::SetQoSMode | No SessionHolder. Do nothing.", m_name);
}

// The state of the dialogs.

void SessionParty::claimDialog(const char* dialogId) { claimFor(dialogId); }

const SessionParty::Claim* SessionParty::claimFor(const char* dialogId) {
  // A dialog id is never empty.
  if (!dialogId || !*dialogId || !processor()) return nullptr;
  const std::string_view id(dialogId);
  const auto isIt = [id](const Claim& claimed) { return claimed.id.view() == id; };
  if (isIt(m_claimedDialog)) return &m_claimedDialog;
  const auto other = std::find_if(m_otherClaimedDialogs.begin(), m_otherClaimedDialogs.end(), isIt);
  if (other != m_otherClaimedDialogs.end()) return &*other;

  const SessionStateMachine::DialogKey dialog = SessionStateMachine::keyOf(id);
  Claim claimed{processor()->claimDialog(dialog), dialog.hash};
  if (m_claimedDialog.id.empty()) {
    m_claimedDialog = std::move(claimed);
    return &m_claimedDialog;
  }
  return &m_otherClaimedDialogs.emplace_back(std::move(claimed));
}

void SessionParty::releaseDialog(const char* dialogId) {
  if (!dialogId || !*dialogId) return;
  const std::string_view id(dialogId);
  const auto isIt = [id](const Claim& claimed) { return claimed.id.view() == id; };
  // Kept until the processor has let go of the dialog, which the key views.
  Claim released;
  if (isIt(m_claimedDialog)) {
    released = std::exchange(m_claimedDialog, {});
    if (!m_otherClaimedDialogs.empty()) {
      m_claimedDialog = std::move(m_otherClaimedDialogs.back());
      m_otherClaimedDialogs.pop_back();
    }
  } else if (const auto other = std::find_if(m_otherClaimedDialogs.begin(), m_otherClaimedDialogs.end(), isIt);
             other != m_otherClaimedDialogs.end()) {
    released = std::move(*other);
    m_otherClaimedDialogs.erase(other);
  } else {
    return;
  }
  if (processor()) processor()->releaseDialog(released.key());
}

void SessionParty::releaseDialogs() {
  const Claim first = std::exchange(m_claimedDialog, {});
  const std::vector<Claim> others = std::exchange(m_otherClaimedDialogs, {});
  if (!first.id.empty() && processor()) processor()->releaseDialog(first.key());
  for (const Claim& claim : others) {
    if (processor()) processor()->releaseDialog(claim.key());
  }
}

RzSipSessionStates SessionParty::stateOf(const char* dialogId) const {
  return processor() ? processor()->sessionState(dialogId) : kSessionUnknown;
}

bool SessionParty::move(RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  return !processor() || !dialogId || processor()->moveSession(trigger, dialogId) == kSessionMoved;
}

bool SessionParty::claimAndMove(RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  const Claim* claim = claimFor(dialogId);
  if (!claim) return move(trigger, dialogId);
  return processor()->moveSession(trigger, claim->key()) == kSessionMoved;
}

bool SessionParty::moveForRequest(const char* operation, RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  if (!processor() || !dialogId) {
    IMS_ERROR("%s::%s | m_pRequestProcessor/DialogID is NULL. Cannot set state", m_name, operation);
  }
  if (move(trigger, dialogId)) return true;
  IMS_ERROR("%s::%s | Illegal Msg in current session state. State unaffected", m_name, operation);
  return false;
}

void SessionParty::finishUpdate(bool isAccepted, const char* dialogId) {
  if (stateOf(dialogId) != RZE_SESS_UPDATE_INITIATED) return;
  move(isAccepted ? RZE_SESS_TRIG_2XX : RZE_SESS_TRIG_FAILURE, dialogId);
}

bool SessionParty::comesFromTimer(rzErrorCodes code) {
  return code == CC_GENERIC_CLEANUP || code == kCcRefreshByUpdateDue || code == kCcRefreshByInviteDue ||
         code == kCcSessionExpired;
}

// Requests in the dialog.

void SessionParty::requireSecAgreeInImsMode(const char* dialogId) {
  if (processor() && processor()->GetRegistrationMode() == RZE_IMS) requireSecAgree(dialogId);
}

void SessionParty::noteGenericMethod(const char* method) { m_bGenericNotify = viewOf(method) == "NOTIFY"; }

// RFC 3515, 2.4.4 and 2.4.5.
std::optional<std::string_view> SessionParty::completeGenericRequest(const char* body, unsigned int length,
                                                                     const char* dialogId) {
  if (!std::exchange(m_bGenericNotify, false) || body) return contentOf(body, length);

  if (subscriptionState()) {
    SetHeader("Subscription-State", subscriptionState()->c_str(), dialogId);
  } else {
    IMS_TRACE("%s::GenericMessageExSend | Notify without Subscription-State", m_name);
  }
  SetHeader("Content-Type", "message/sipfrag;version=2.0", dialogId);
  SetHeader("Event", "refer", dialogId);
  if (!referNotifyBody()) return std::nullopt;
  return *referNotifyBody();
}

// Session refresh by re-INVITE (RFC 4028, 7.4).

std::optional<SessionParty::RefreshOffer> SessionParty::offerOf(const SipDialog& dialog, const SipConnection& invite,
                                                                std::string_view sentType) const {
  RefreshOffer offer;
  offer.target = dialog.remoteTarget() ? dialog.remoteTarget() : invite.headerValue("Contact");
  if (offer.target.empty()) {
    IMS_SERIOUS("%s::SendSessionRefreshInvite | Contact/Content Type strdup failed", m_name);
    return std::nullopt;
  }

  if (dialog.rzGetLastContentBody() && dialog.rzGetLastContentType()) {
    IMS_TRACE("%s::SendSessionRefreshInvite | Content added from Dialog", m_name);
    offer.contentType = dialog.rzGetLastContentType();
    offer.body = dialog.rzGetLastContentBody()->content();
  } else if (!sentType.empty() && !invite.outgoingBody().empty()) {
    IMS_TRACE("%s::SendSessionRefreshInvite | Content added is OutputStream", m_name);
    offer.contentType = sentType;
    offer.body = invite.outgoingBody();
  } else {
    IMS_ERROR("%s::SendSessionRefreshInvite | Content is NULL", m_name);
  }
  return offer;
}

int SessionParty::SendSessionRefreshInvite(const char* dialogId) {
  const CallScope scope;
  if (!allowsOwnOffer("SendSessionRefreshInvite", "INVITE", dialogId)) {
    setLastErrorIn(kErrGeneral, dialogId);
    return kRequestFailed;
  }
  const std::optional<RefreshOffer> offer = refreshOffer(dialogId);
  Owned<SessionService> carrier = offer ? make<SessionService>(processor()) : nullptr;
  if (!carrier || !sendRefresh(*carrier, *offer, dialogId)) {
    IMS_ERROR("%s::SendSessionRefreshInvite | failed cleaning up reinviteSS: %x ", m_name, carrier.get());
    return kRequestFailed;
  }
  // An earlier refresh has been answered, and stays to acknowledge copies of its 2xx.
  if (m_pSessionRefreshSS) m_earlierRefreshes.push_back(std::move(m_pSessionRefreshSS));
  m_pSessionRefreshSS = std::move(carrier);
  return kRequestOk;
}

bool SessionParty::allowsOwnOffer(const char* operation, std::string_view method, const char* dialogId) {
  const SipDialog* dialog = ownedDialog(dialogId);
  if (!dialog || dialog->allowsOwnOffer(method)) return true;
  IMS_ERROR("%s::%s | A request in progress in the dialog does not allow it", m_name, operation);
  return false;
}

bool SessionParty::sendDueRefresh(const char* dialogId) {
  m_refreshRetry.StopTimer();
  const SipDialog* dialog = ownedDialog(dialogId);
  if (!dialog || dialog->allowsOwnOffer("INVITE")) return SendSessionRefreshInvite(dialogId) == kRequestOk;
  IMS_TRACE("%s::SendSessionRefreshInvite | The refresh waits for the request in progress", m_name);
  retryRefreshLater(dialogId);
  return true;
}

void SessionParty::retryCrossedRefresh(const char* dialogId) {
  IMS_TRACE("%s::SendSessionRefreshInvite | Refused with 491. Tried again later", m_name);
  retryRefreshLater(dialogId);
}

void SessionParty::retryRefreshLater(const char* dialogId) {
  // RFC 3261, 14.1: a time in units of 10 ms, from 2.1 to 4 s when this side chose the Call-ID, else up to 2 s.
  constexpr unsigned kStepMs = 10;
  constexpr unsigned kOwnerFromMs = 2100;
  constexpr unsigned kOwnerToMs = 4000;
  constexpr unsigned kOtherToMs = 2000;
  const unsigned from = ownsCallId() ? kOwnerFromMs : kStepMs;
  const unsigned to = ownsCallId() ? kOwnerToMs : kOtherToMs;
  const unsigned delay = from + kStepMs * (unpredictableNumber() % ((to - from) / kStepMs + 1));

  m_retriedDialog = viewOf(dialogId);
  m_refreshRetry.StopTimer();
  if (m_refreshRetry.StartTimer(delay) != 0) {
    IMS_ERROR("%s::SendSessionRefreshInvite | Timer for the next refresh refused", m_name);
    raise(kEventRefreshFailed, dialogId, false);
  }
}

void SessionParty::retryRefresh() {
  const std::string dialogId = m_retriedDialog;
  const SipDialog* dialog = ownedDialog(dialogId.c_str());
  if (!dialog || dialog->isTerminated()) return;
  // Otherwise the component would only learn of it when the session expires.
  if (!sendDueRefresh(dialogId.c_str())) raise(kEventRefreshFailed, dialogId.c_str(), false);
}

void SessionParty::RefreshRetry::TimerEventCallback() {
  const CallScope scope;
  m_party.retryRefresh();
}

bool SessionParty::sendRefresh(SessionService& carrier, const RefreshOffer& offer, const char* dialogId) {
  carrier.SetAsReinviteSessionRefresh(*this);
  if (carrier.Open(("???" + offer.target).c_str()) != kErrNone || prepareRefresh(carrier, dialogId) != kRequestOk) {
    IMS_ERROR("%s::SendSessionRefreshInvite | ReinviteEx failed with reason: %d ", m_name, kRequestFailed);
    return false;
  }

  if (!offer.body.empty()) carrier.SetHeader("Content-Type", offer.contentType.c_str());
  carrier.sipSession()->SetAsSessionRefreshRequest();

  const auto length = static_cast<unsigned int>(offer.body.size());
  if (carrier.ReInviteExSend(length != 0 ? offer.body.c_str() : nullptr, length, dialogId) == kRequestOk) return true;
  IMS_ERROR("%s::SendSessionRefreshInvite | ReinviteExSend failed with reason: %d ", m_name, kRequestFailed);
  return false;
}

void SessionParty::ResetSessionRefreshSS() {
  m_pSessionRefreshSS.reset();
  m_earlierRefreshes.clear();
}

void SessionParty::finishRefresh(const SessionService& carrier) {
  if (isCurrentRefresh(carrier)) return m_pSessionRefreshSS.reset();
  std::erase_if(m_earlierRefreshes, [&](const auto& earlier) { return earlier.get() == &carrier; });
}

}  // namespace vesk
