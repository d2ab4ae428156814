// The requests that a handler sends in its dialog.

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::HeaderEdit;
using vesk::InDialogRule;
using vesk::kRequestFailed;
using vesk::kRequestOk;

namespace {

constexpr HeaderEdit kReferEdits[] = {{HeaderEdit::kRemoveOne, "Supported"}};
constexpr HeaderEdit kInfoEdits[] = {{HeaderEdit::kRemoveOne, "Require"}, {HeaderEdit::kRemoveOne, "Supported"}};
constexpr HeaderEdit kUpdateEdits[] = {{HeaderEdit::kForgetOne, "Require"}};
constexpr HeaderEdit kGenericEdits[] = {
    {HeaderEdit::kRemoveOne, "Require"}, {HeaderEdit::kRemoveOne, "Supported"}, {HeaderEdit::kRemoveOne, "RAck"}};

constexpr InDialogRule kBye{.sender = "SipRequestHandler::SendByeMessage", .body = InDialogRule::Body::kNone};
constexpr InDialogRule kRefer{.sender = "SipRequestHandler::ReferExSend",
                              .afterAdditional = kReferEdits,
                              .unprepared = "ReferExSend called without ReferEx"};
constexpr InDialogRule kInfo{
    .sender = "SipRequestHandler::InfoExSend", .afterAdditional = kInfoEdits, .unprepared = "Called before InfoEx"};
constexpr InDialogRule kGeneric{.sender = "SipRequestHandler::GenericMessageExSend", .afterAdditional = kGenericEdits};
constexpr InDialogRule kUpdate{.sender = "SipRequestHandler::UpdateExSend",
                               .afterAdditional = kUpdateEdits,
                               .answersStoredChallenge = false,
                               .unprepared = "UpdateExSend called without UpdateEx"};

}  // namespace

// The steps that all methods share.

SipClientConnection* SipRequestHandler::prepare(const char* operation, const char* method) {
  const vesk::CallScope scope;
  setMainConnection(nullptr);
  SipDialog* requestDialog = serverConnection() ? serverConnection()->getDialog() : nullptr;
  if (!requestDialog) {
    IMS_ERROR("SipRequestHandler::%s | Dialog is NULL", operation);
    SetLastErrorCode(kErrGeneral);
    return nullptr;
  }

  setMainConnection(prepareInDialog(*requestDialog, method));
  if (!mainConnection()) IMS_SERIOUS("SipRequestHandler::%s | Could NOT get a Client Connection", operation);
  SetLastErrorCode(mainConnection() ? kErrNone : requestDialog->rzSipGetLastErrorCode());
  return mainConnection();
}

// A new request takes its local port from the dialog's latest connection.
void SipRequestHandler::passOnLocalPort() {
  if (serverConnection()) serverConnection()->setSipLocalPort(localPort());
}

std::optional<int> SipRequestHandler::complete(const InDialogRule& rule, std::string_view content) {
  SipClientConnection* request = mainConnection();
  if (!notifier()) {
    IMS_SERIOUS("%s | m_pSipConectionNotifier is NULL", rule.sender);
  } else if (!request) {
    IMS_ERROR("%s | %s", rule.sender, rule.unprepared);
  } else {
    // A request that has arrived since would otherwise get the session timer's headers.
    if (dialog()) dialog()->rzSetLatestConnection(request);
    return sendInDialog(rule, *request, content, nullptr);
  }
  SetLastErrorCode(kErrGeneral);
  return std::nullopt;
}

int SipRequestHandler::send(const InDialogRule& rule, const char* content, unsigned int length) {
  const vesk::CallScope scope;
  IMS_TRACE("ENTER %s", rule.sender);
  const std::optional<int> sent = complete(rule, vesk::contentOf(content, length));
  if (!sent) return kRequestFailed;

  const int result = vesk::resultOfSend(*sent);
  if (result != kRequestOk) IMS_ERROR("%s | send failed", rule.sender);
  return result;
}

// BYE.

int SipRequestHandler::InitByeMessage() {
  IMS_TRACE("SipRequestHandler::InitByeMessage | Bye on Ssc = %x", serverConnection());
  passOnLocalPort();
  if (serverConnection() && serverConnection()->getDialog() && !hasLiveDialog()) {
    IMS_ERROR("SipRequestHandler::InitByeMessage | pSipDialog TERMINATED/EMPTY. BYE not sent");
    setMainConnection(nullptr);
    return 1;
  }
  return prepare("InitByeMessage", CC_GET_STR(CC_METHOD_BYE)) != nullptr;
}

bool SipRequestHandler::SendByeMessage() {
  const vesk::CallScope scope;
  if (!hasLiveDialog()) {
    IMS_ERROR("SipRequestHandler::SendByeMessage | pSipDialog TERMINATED/EMPTY/NULL. BYE not sent");
    return true;
  }
  const SipClientConnection* bye = mainConnection();
  const std::optional<int> sent = bye ? complete(kBye, {}) : std::nullopt;
  if (!sent) return false;

  if (*sent == vesk::kSendFailed || *sent == vesk::kSendDnsFailed) {
    IMS_ERROR("SipRequestHandler::SendByeMessage | SipClientConnection send FAIL");
    SetLastErrorCode(kErrGeneral);
    return false;
  }
  if (!bye->callId().empty()) {
    vesk::recordMilestone(vesk::SessionMilestone::kTerminated, bye->callId().data());
    IMS_TRACE("EVENT_SIP_SESSION_TERMINATED:CallId: %s", bye->callId());
  }
  return true;
}

// REFER.

int SipRequestHandler::ReferEx(const char* referTo) {
  IMS_TRACE("SipRequestHandler::ReferEx()");
  if (!referTo) {
    IMS_ERROR("*** SipRequestHandler::ReferEx() | Refer-To Header is NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return kRequestFailed;
  }
  const std::string target = referTo;
  SipClientConnection* refer = prepare("ReferEx", CC_GET_STR(CC_METHOD_REFER));
  if (!refer) return kRequestFailed;

  // The target is this REFER's alone. Only adding keeps the escapes of an embedded Replaces (RFC 3891) as they are.
  if (refer->addHeader("Refer-To", target.c_str()) != 0) {
    setMainConnection(nullptr);
    SetLastErrorCode(kErrInvalidArgument);
    return kRequestFailed;
  }
  refer->rzSipInitContactHeader();
  return kRequestOk;
}

int SipRequestHandler::ReferExSend(const char* content, unsigned int length) {
  if (notifier()) setPrivateUserId(notifier()->GetSipPrivateUserId());
  return send(kRefer, content, length);
}

int SipRequestHandler::Refer(const char* referTo, const char* content, unsigned int length) {
  IMS_TRACE("SipRequestHandler::Refer()");
  if (ReferEx(referTo) == kRequestOk && ReferExSend(content, length) == kRequestOk) return kRequestOk;
  IMS_ERROR("*** SipRequestHandler::Refer() | FAILED");
  SetLastErrorCode(kErrInvalidArgument);
  return kRequestFailed;
}

// INFO, UPDATE and any other method.

int SipRequestHandler::InfoEx() {
  passOnLocalPort();
  return prepare("InfoEx", CC_GET_STR(CC_METHOD_INFO)) ? kRequestOk : kRequestFailed;
}

int SipRequestHandler::InfoExSend(const char* content, unsigned int length) { return send(kInfo, content, length); }

int SipRequestHandler::UpdateEx() {
  return prepare("UpdateEx", CC_GET_STR(CC_METHOD_UPDATE)) ? kRequestOk : kRequestFailed;
}

int SipRequestHandler::UpdateExSend(const char* content, unsigned int length) { return send(kUpdate, content, length); }

int SipRequestHandler::GenericMessageEx(const char* method) {
  if (!vesk::isMethodName(method)) {
    SetLastErrorCode(kErrInvalidArgument);
    return kRequestFailed;
  }
  passOnLocalPort();
  const SipClientConnection* request = prepare("GenericMessageEx", method);
  if (!request) return kRequestFailed;
  if (request->hasMethod("MESSAGE")) RemoveHeader("Contact", nullptr);
  return kRequestOk;
}

int SipRequestHandler::GenericMessageExSend(const char* content, unsigned int length) {
  return send(kGeneric, content, length);
}
