// The requests that a session sends inside a dialog, other than the re-INVITE.

#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "sip/inc/transaction/SipClientConnection.h"

// One pair of an Ex and an ExSend operation.
struct vesk::SessionRequestRule {
  CC_STR_ID id;
  InDialogRule completion;
  // What follows "SipSessionService::" in the log when there is nothing to follow, an INVITE without a dialog, no new
  // connection, no prepared request, or when the send fails.
  const char* noOrigin;
  const char* noDialog;
  const char* noConnection;
  const char* notPrepared;
  const char* notSent;
};

using vesk::contentOf;
using vesk::HeaderEdit;
using vesk::kRequestFailed;
using vesk::kRequestOk;
using vesk::SessionDialog;
using vesk::SessionRequestRule;

namespace {

using Body = vesk::InDialogRule::Body;

constexpr std::size_t kMaxRAckLength = 149;

constexpr HeaderEdit kGenericEdits[] = {{HeaderEdit::kRemoveOne, "Require"}, {HeaderEdit::kRemoveOne, "Supported"}};

constexpr SessionRequestRule kRefer{
    .id = CC_METHOD_REFER,
    .completion = {.sender = "SipSessionService::ReferExSend", .usesSessionTimer = false},
    .noOrigin = "REFER | Could not Create Clien Conn ",
    .noDialog = "ReferEx | No dialog",
    .noConnection = "ReferEx | Could not Create Refer Clien Conn",
    .notPrepared = "ReferExSend | ReferExSend called without ReferEx",
    .notSent = "ReferExSend | Send Failed",
};
constexpr SessionRequestRule kBye{
    .id = CC_METHOD_BYE,
    .completion = {.sender = "SipSessionService::ByeExSend", .body = Body::kNone},
    .noOrigin = "ByeEx | Bye BEFORE Invite",
    .noDialog = "ByeEx | No dialog",
    .noConnection = "ByeEx | Failed in Getting a New Clien Conn",
    .notPrepared = "ByeExSend | ByeExSend called without ByeEx",
    .notSent = "ByeExSend | Send Failed",
};
constexpr SessionRequestRule kPrack{
    .id = CC_METHOD_PRACK,
    .completion = {.sender = "SipSessionService::PrackExSend", .body = Body::kSdp},
    .noOrigin = "PrackEx | Orignal Client Conn is NULL",
    .noDialog = "PrackEx | Dilaog is NULL",
    .noConnection = "PRACK | Failed in Getting a New Clien Conn",
    .notPrepared = "PrackExSend | PrackExSend called without PrackEx",
    .notSent = " PrackExSend || PrackExSend Failed",
};
constexpr SessionRequestRule kUpdate{
    .id = CC_METHOD_UPDATE,
    .completion = {.sender = "SipSessionService::UpdateExSend", .body = Body::kSdp},
    .noOrigin = "UpdateEx | Orignal Client Conn is NULL",
    .noDialog = "UpdateEx | Dilaog is NULL",
    .noConnection = "UPDATE | Failed in Getting a New Clien Conn",
    .notPrepared = "UpdateExSend | UpdateExSend called without UpdateEx",
    .notSent = " UpdateExSend || UpdateExSend Failed",
};
constexpr SessionRequestRule kInfo{
    .id = CC_METHOD_INFO,
    .completion = {.sender = "SipSessionService::InfoExSend"},
    .noOrigin = "InfoRequest | Orignal Client Connection NULL",
    .noDialog = "InfoEx | Dialog NULL",
    .noConnection = "InfoEx | Could not Create Info Clien Conn",
    .notPrepared = "InfoExSend | InfoExSend called without InfoEx",
    .notSent = "InfoExSend| Send FAIL",
};
constexpr SessionRequestRule kGeneric{
    .id = CC_METHOD_GENERIC,
    .completion = {.sender = "SipSessionService::GenericMessageExSend", .afterAdditional = kGenericEdits},
    .noOrigin = "GenericMessageEx | Orignal Client Conn is NULL",
    .noDialog = "GenericMessageEx | No dialog",
    .noConnection = "GenericMessageEx | getnewclientconnection failed",
    .notPrepared = "GenericMessageExSend | GenericMessageExSend called without GenericMessageEx",
    .notSent = "GenericMessageExSend| Send Failed",
};

int resultOf(const SipClientConnection* prepared) { return prepared ? kRequestOk : kRequestFailed; }

SipClientConnection* preparedRequest(const SessionDialog* entry, CC_STR_ID id) {
  SipClientConnection* request = entry && entry->isLastRequestUnsent ? entry->lastRequest.get() : nullptr;
  return request && (id == CC_METHOD_GENERIC || request->hasMethod(CC_GET_STR(id))) ? request : nullptr;
}

}  // namespace

// The steps that all pairs share.

SessionDialog* SipSessionService::dialogForRequest(const char* dialogId, int which) {
  SipClientConnection* response = which == vesk::kActiveResponse ? activeResponse() : nullptr;
  if (!response) return findDialog("getMatchingSipClientConn", dialogId);
  const SipDialog* dialog =
      response->parentConnection() ? response->parentConnection()->rzSipisDialogPresent() : nullptr;
  return dialog ? m_dialogs.find(*dialog) : nullptr;
}

SipClientConnection* SipSessionService::prepare(const SessionRequestRule& rule, const char* method,
                                                SessionDialog* entry) {
  if (!entry) {
    IMS_ERROR("SipSessionService::%s", m_dialogs.empty() && mainConnection() ? rule.noDialog : rule.noOrigin);
    SetLastErrorCode(kErrGeneral);
    return nullptr;
  }
  const vesk::CallScope scope;
  SipClientConnection* request = prepareInDialog(*entry->dialog, method);
  if (!request) {
    IMS_ERROR("SipSessionService::%s", rule.noConnection);
    SetLastErrorCode(entry->dialog->GetLastErrorCode(), entry->clientConnection());
    return nullptr;
  }
  entry->lastRequest = request;
  entry->isLastRequestUnsent = true;
  setRequestInProgress(rule.id);
  SetLastErrorCode(kErrNone, request);
  return request;
}

int SipSessionService::send(const SessionRequestRule& rule, std::string_view content, SessionDialog* entry) {
  SipClientConnection* request = preparedRequest(entry, rule.id);
  if (!request) {
    IMS_ERROR("SipSessionService::%s", rule.notPrepared);
    return fail(kErrGeneral, entry ? entry->clientConnection() : nullptr);
  }
  const vesk::CallScope scope;
  // Something else may have been sent or received in the dialog since the request was prepared.
  entry->dialog->rzSetLatestConnection(request);
  const std::optional<int> sent = sendInDialog(rule.completion, *request, content, entry->dialog->getDialogID());
  if (!sent) return kRequestFailed;

  const int result = vesk::resultOfSend(*sent);
  if (result == kRequestOk) {
    entry->isLastRequestUnsent = false;
    setRequestInProgress(rule.id);
  } else {
    IMS_ERROR("SipSessionService::%s", rule.notSent);
    m_eSessionRequest = CC_METHOD_INVITE;
  }
  return result;
}

// REFER.

int SipSessionService::ReferEx(const char* referTo, const char* dialogId) {
  if (!referTo) {
    IMS_ERROR("*** SipSessionService::ReferEx() | Refer-To Header is NULL");
    return fail(kErrInvalidArgument, currentRequest(dialogId));
  }
  SessionDialog* entry = dialogForRequest(dialogId);
  SipClientConnection* refer = prepare(kRefer, CC_GET_STR(CC_METHOD_REFER), entry);
  if (!refer) return kRequestFailed;
  // The target is this REFER's alone. Only adding keeps the escapes of an embedded Replaces (RFC 3891) as they are.
  if (refer->addHeader("Refer-To", referTo) == 0) return kRequestOk;
  entry->isLastRequestUnsent = false;
  return fail(kErrInvalidArgument, refer);
}

int SipSessionService::ReferExSend(const char* body, unsigned int length, const char* dialogId) {
  return send(kRefer, contentOf(body, length), dialogForRequest(dialogId));
}

int SipSessionService::Refer(const char* referTo, const char* body, unsigned int length, const char* dialogId) {
  setRequestInProgress(CC_METHOD_REFER);
  if (ReferEx(referTo, dialogId) == kRequestOk) return ReferExSend(body, length, dialogId);
  IMS_TRACE("SipSessionService::Refer | Failure");
  m_eSessionRequest = CC_METHOD_INVITE;
  return kRequestFailed;
}

// BYE.

int SipSessionService::ByeEx(const char* dialogId) {
  m_eInDialogRequest = CC_METHOD_BYE;
  if (prepare(kBye, CC_GET_STR(CC_METHOD_BYE), dialogForRequest(dialogId))) return kRequestOk;
  m_eSessionRequest = CC_METHOD_INVITE;
  return kRequestFailed;
}

int SipSessionService::ByeExSend(const char* dialogId) {
  SessionDialog* entry = dialogForRequest(dialogId);
  const int result = send(kBye, {}, entry);
  if (result == kRequestOk && vesk::recordMilestone(vesk::SessionMilestone::kTerminated, entry->dialog->callId())) {
    IMS_TRACE("EVENT_SIP_SESSION_TERMINATED:%s ", entry->dialog->callId());
  }
  return result;
}

int SipSessionService::Bye(const char* dialogId) {
  if (ByeEx(dialogId) == kRequestOk && ByeExSend(dialogId) == kRequestOk) return kRequestOk;
  IMS_ERROR("SipSessionService::Bye | Failure");
  m_eSessionRequest = CC_METHOD_INVITE;
  return kRequestFailed;
}

// PRACK (RFC 3262, 7.2).

int SipSessionService::PrackEx(const char* dialogId, int which) {
  SessionDialog* entry = dialogForRequest(dialogId, which);
  if (entry && (entry->dialog->previousRSeq() == 0 || !entry->dialog->previousCSeq())) {
    IMS_ERROR("SipSessionService::PrackEx | No %s Value in Provisional Response (183, 180) cant build RAck",
              entry->dialog->previousRSeq() == 0 ? "RSeq" : "CSeq");
    return fail(kErrGeneral, entry->clientConnection());
  }
  SipClientConnection* prack = prepare(kPrack, CC_GET_STR(CC_METHOD_PRACK), entry);
  if (!prack) return kRequestFailed;

  const std::string acknowledged = std::to_string(entry->dialog->previousRSeq()) + ' ' + entry->dialog->previousCSeq();
  prack->replaceHeader("RAck", acknowledged.substr(0, kMaxRAckLength));
  return kRequestOk;
}

int SipSessionService::PrackExSend(const char* body, unsigned int length, const char* dialogId, int which) {
  return send(kPrack, contentOf(body, length), dialogForRequest(dialogId, which));
}

// UPDATE.

int SipSessionService::UpdateEx(const char* dialogId) {
  return resultOf(prepare(kUpdate, CC_GET_STR(CC_METHOD_UPDATE), dialogForRequest(dialogId)));
}

// A refresh by re-INVITE offers the dialog's last body again.
int SipSessionService::UpdateExSend(const char* body, unsigned int length, const char* dialogId) {
  SessionDialog* entry = dialogForRequest(dialogId);
  const int result = send(kUpdate, contentOf(body, length), entry);
  if (result == kRequestOk && dialogId) entry->dialog->StoreLastContent(entry->lastRequest.get(), body, length);
  return result;
}

// INFO, and any other method.

int SipSessionService::InfoEx(const char* dialogId) {
  return resultOf(prepare(kInfo, CC_GET_STR(CC_METHOD_INFO), dialogForRequest(dialogId)));
}

int SipSessionService::InfoExSend(const char* body, unsigned int length, const char* dialogId) {
  return send(kInfo, contentOf(body, length), dialogForRequest(dialogId));
}

int SipSessionService::GenericMessageEx(const char* method, const char* dialogId) {
  if (!vesk::isMethodName(method)) {
    IMS_ERROR("SipSessionService::GenericMessageEx | %s",
              vesk::viewOf(method).empty() ? "Message Name is NULL/Empty" : "Message Name is not a token");
    return fail(kErrInvalidArgument, currentRequest(dialogId));
  }
  return resultOf(prepare(kGeneric, method, dialogForRequest(dialogId)));
}

int SipSessionService::GenericMessageExSend(const char* body, unsigned int length, const char* dialogId) {
  return send(kGeneric, contentOf(body, length), dialogForRequest(dialogId));
}
