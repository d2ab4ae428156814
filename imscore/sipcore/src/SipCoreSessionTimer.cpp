#include "imscore/sipcore/inc/SipCoreSessionTimer.h"

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::DialogService;
using vesk::kActiveResponse;
using vesk::kOwnMessage;
using Settings = rzSessionTimerConfigParams;

namespace {

constexpr const char* kSessionExpires = "Session-Expires";
constexpr const char* kTimerTag = "timer";

DialogService* asDialogService(const char* operation, SipCommonComponentsBase* service) {
  if (!service) {
    IMS_ERROR("SipCoreSessionTimer::%s:: Input parameter is NULL", operation);
    return nullptr;
  }
  const vesk::ServiceType type = service->GetObjectType();
  if (type == vesk::kSessionService || type == vesk::kRequestHandlerService)
    return static_cast<DialogService*>(service);
  IMS_ERROR("SipCoreSessionTimer::%s::Unexpected Object Type", operation);
  return nullptr;
}

// A service with the settings that are in force for it.
struct Party {
  DialogService& service;
  Settings settings;
};

std::optional<Party> partyOf(const char* operation, SipCommonComponentsBase* object) {
  DialogService* service = asDialogService(operation, object);
  if (!service) return std::nullopt;
  if (const Settings* settings = service->GetSessionTimerConfigParams()) return Party{*service, *settings};
  IMS_ERROR("SipCoreSessionTimer::%s:: Session Timer Config params are NULL", operation);
  return std::nullopt;
}

// For the message that is being built alone: each later one has its own, or none (RFC 4028, 7.1 and 9).
void setForThisMessage(SipCommonComponentsBase& service, const char* name, const std::string& value,
                       const char* dialogId) {
  service.SetHeader(name, value.c_str(), dialogId);
  service.RemoveMultipleHeaderInAddArray(name);
}

std::string withRefresher(std::string value, std::string_view refresher) {
  if (!refresher.empty()) value.append(";refresher=").append(refresher);
  return value;
}

// The side that answers has to name a refresher (RFC 4028, 9).
std::string_view refresherOfHandler(SipRequestHandler& handler, const Settings& settings) {
  const SipDialog* dialog = handler.serverConnection() ? handler.serverConnection()->rzSipisDialogPresent() : nullptr;
  if (!dialog) return {};

  const std::string_view agreed = dialog->sessionTimer() ? dialog->sessionTimer()->rzSipGetRefresher() : "";
  for (const std::string_view side : {"uac", "uas"}) {
    if (vesk::equalsIgnoreCase(agreed, side)) return side;
  }
  const bool isUas =
      settings.m_eRefresher == Settings::kRefresherUas || settings.m_eRefresher == Settings::kNoRefresher;
  return isUas ? "uas" : "uac";
}

std::string_view refresherOf(const Party& party, const char* dialogId) {
  if (party.service.IsSessionRefreshRequest(dialogId)) return "uac";
  if (party.service.GetObjectType() == vesk::kRequestHandlerService) {
    return refresherOfHandler(static_cast<SipRequestHandler&>(party.service), party.settings);
  }
  if (party.settings.m_eRefresher == Settings::kNoRefresher) return {};
  return party.settings.m_eRefresher == Settings::kRefresherUas ? "uas" : "uac";
}

std::string intervalOf(const Party& party, const char* dialogId) {
  const unsigned short agreed = party.service.GetSessionExpiresValue(dialogId);
  if (agreed != 0) return std::to_string(agreed);
  return std::to_string(std::max(party.settings.m_nSessionExpires, party.service.GetMinValForSessionExpires(dialogId)));
}

// When the peer does not, this side either refreshes alone or goes without.
bool peerSupportsTimer(SipRequestHandler& handler, const Settings& settings) {
  if (handler.listsHeaderValue("Supported", kTimerTag, kOwnMessage)) return true;

  if (settings.m_bStandAloneTimer) {
    handler.rzSipSetIsStandAloneTimer(1);
  } else {
    handler.rzSipSetSessionTimerEnabled(0);
  }
  return false;
}

void refuseInterval(SipRequestHandler& handler, unsigned short minimum) {
  handler.initResponse(vesk::kStatusSessionIntervalTooSmall);
  setForThisMessage(handler, "Min-SE", std::to_string(minimum), nullptr);
  if (!handler.RzSendMessage()) {
    IMS_ERROR("SipCoreSessionTimer::ProcessIncomingSessionRefreshRequest ::Sending 422 failed");
  }
}

std::string echoOf(const char* received, const Settings& settings) {
  if (vesk::containsIgnoreCase(received, "refresher")) return received;
  const bool isUac = settings.m_eRefresher == Settings::kRefresherUac;
  IMS_TRACE("SipCoreSessionTimer::ProcessOutgoingSessionRefresh2xxResponse Missing refresher adding it as %s",
            isUac ? "UAC" : "UAS");
  return withRefresher(received, isUac ? "uac" : "uas");
}

}  // namespace

rzSessionTimerConfigParams* SipCoreSessionTimer::GetSessionTimerConfigParams(SipCommonComponentsBase* service) {
  DialogService* party = asDialogService("GetSessionTimerConfigParams", service);
  return party ? party->GetSessionTimerConfigParams() : nullptr;
}

// Requests that this side sends.

int SipCoreSessionTimer::SipSetSessionExpiresHeader(SipCommonComponentsBase* service, const char* dialogId) {
  const auto party = partyOf("SipSetSessionExpiresHeader", service);
  if (!party) return 0;
  const std::string value = withRefresher(intervalOf(*party, dialogId), refresherOf(*party, dialogId));
  setForThisMessage(*service, kSessionExpires, value, dialogId);
  return 1;
}

int SipCoreSessionTimer::ProcessOutgoingSessionRefreshRequest(SipCommonComponentsBase* service, const char* dialogId) {
  const auto party = partyOf("ProcessOutgoingSessionRefreshRequest", service);
  if (!party) return 0;
  const std::string method(vesk::viewOf(service->GetMethod(dialogId, kOwnMessage)));
  if (method.empty()) {
    IMS_ERROR("SipCoreSessionTimer::ProcessOutgoingSessionRefreshRequest | Method is NULL");
    return 0;
  }

  if (method != "ACK") service->AddHeader("Supported", kTimerTag, dialogId);
  if (method == "INVITE" || method == "UPDATE") {
    if (party->settings.m_bRequireHeader) service->AddHeader("Require", kTimerTag, dialogId);
    SipSetSessionExpiresHeader(service, dialogId);
  }
  return 1;
}

int SipCoreSessionTimer::SendSessionRefreshRequest(SipCommonComponentsBase* service) {
  const vesk::CallScope scope;
  const auto party = partyOf("SendSessionRefreshRequest", service);
  if (!party) return 0;
  IMSResponseListener* listener = service->GetResponseListener();
  if (!listener) {
    IMS_ERROR("SipCoreSessionTimer::SendSessionRefreshRequest:: GetResponseListener returned RZ_NULL");
    return 0;
  }
  const bool usesUpdate = party->settings.m_eRefreshMethod == Settings::kRefreshByUpdate;
  listener->NotifyResponse(service, usesUpdate ? kCcRefreshByUpdateDue : kCcRefreshByInviteDue);
  return 1;
}

int SipCoreSessionTimer::Process422Response(SipCommonComponentsBase* service) {
  DialogService* party = asDialogService("Process422Response", service);
  return party && party->SetNewSessionExpiresAndResend() ? 1 : 0;
}

// Their responses.

rzErrorCodes SipCoreSessionTimer::ProcessIncomingSessionRefreshResponse(SipCommonComponentsBase* service,
                                                                        const char* dialogId) {
  DialogService* party = asDialogService("ProcessIncomingSessionRefreshResponse", service);
  if (!party) return kFailure;

  const bool isRefresh = party->answersSessionRefresh(dialogId);
  const int status = service->GetStatusCode(dialogId, kActiveResponse);
  if (status < vesk::kStatusOk) return isRefresh ? kCcRefreshConsumed : CC_OK;
  return vesk::isSuccess(status) ? ProcessInComingSessionRefresh2xxResponse(service, isRefresh, dialogId)
                                 : ProcessInComingSessionRefreshNon2xxResponse(service, isRefresh, dialogId);
}

rzErrorCodes SipCoreSessionTimer::ProcessInComingSessionRefresh2xxResponse(SipCommonComponentsBase* service,
                                                                           int isRefresh, const char* dialogId) {
  const auto party = partyOf("ProcessInComingSessionRefresh2xxResponse", service);
  if (!party) return kFailure;

  if (!service->GetHeader(kSessionExpires, kActiveResponse, dialogId)) {
    if (party->settings.m_bStandAloneTimer) {
      party->service.StartSessionTimer(dialogId);
    } else {
      party->service.rzSipSetSessionTimerEnabled(0);
    }
  }
  if (isRefresh) return kCcRefreshConsumed;
  party->service.rzSaveSessionTimerParamsInDialog();
  return CC_OK;
}

rzErrorCodes SipCoreSessionTimer::ProcessInComingSessionRefreshNon2xxResponse(SipCommonComponentsBase* service,
                                                                              int isRefresh, const char* dialogId) {
  if (!asDialogService("ProcessInComingSessionRefreshNon2xxResponse", service)) return kFailure;

  const int status = service->GetStatusCode(dialogId, kActiveResponse);
  if (status == vesk::kStatusSessionIntervalTooSmall) return kCcRefreshConsumed;
  if (!isRefresh) return CC_OK;
  switch (status) {
    case vesk::kStatusUnauthorized:
    case vesk::kStatusProxyAuthenticationRequired:
    case vesk::kStatusIntervalTooBrief:
    case vesk::kStatusNoFinalResponse:
    case vesk::kStatusCleanUp:
    case vesk::kStatusTransactionTimeout:
      return CC_OK;
    case vesk::kStatusRequestTimeout:
    case vesk::kStatusNoSuchTransaction:
      return kCcRefreshTimedOut;
    default:
      return kCcRefreshFailed;
  }
}

// Requests that this side receives.

int SipCoreSessionTimer::ProcessIncomingInviteSessionRefreshRequest(SipRequestHandler* handler) {
  const auto party = partyOf("ProcessIncomingInviteSessionRefreshRequest", handler);
  if (party) peerSupportsTimer(*handler, party->settings);
  return party.has_value();
}

int SipCoreSessionTimer::ProcessIncomingSessionRefreshRequest(SipRequestHandler* handler) {
  const auto party = partyOf("ProcessIncomingSessionRefreshRequest", handler);
  if (!party) return 0;
  if (!peerSupportsTimer(*handler, party->settings)) return 1;

  const char* received = handler->GetHeader(kSessionExpires, kOwnMessage, nullptr);
  if (!received) {
    IMS_TRACE("SipCoreSessionTimer::ProcessIncomingSessionRefreshRequest:: ST Expires NULL");
    return 1;
  }
  handler->rzSipSetReceivedSessionExpiresHeader(received);

  const auto interval = vesk::readDecimalSaturating<std::uint16_t>(vesk::withoutParameters(received)).value_or(0);
  if (interval == 0 || interval >= party->settings.m_nMinSE) return 1;
  refuseInterval(*handler, party->settings.m_nMinSE);
  return 0;
}

int SipCoreSessionTimer::ProcessOutgoingSessionRefresh2xxResponse(SipRequestHandler* handler) {
  const auto party = partyOf("ProcessOutgoingSessionRefresh2xxResponse", handler);
  if (!party) return 0;

  if (const char* received = handler->receivedSessionExpires()) {
    handler->SetHeader(kSessionExpires, echoOf(received, party->settings).c_str(), nullptr);
  } else {
    // A peer without session timers cannot be the refresher.
    const std::string_view refresher = handler->hasStandAloneTimer() ? "uas" : refresherOf(*party, nullptr);
    handler->SetHeader(kSessionExpires, withRefresher(intervalOf(*party, nullptr), refresher).c_str(), nullptr);
    handler->AddHeader("Supported", kTimerTag, nullptr);
  }
  if (!handler->hasStandAloneTimer()) handler->AddHeader("Require", kTimerTag, nullptr);
  return 1;
}
