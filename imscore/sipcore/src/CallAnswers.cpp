/*
 * Gives an incoming request an answer when its ordinary handling does not: a refusal of its method
 * with the list of allowed ones, a refusal when it is let go, or a server error with Retry-After
 * while it is held. The refusals go through the request's own sending calls, while answerHeld()
 * reports whether its answer went out.
 */
#include "imscore/sipcore/inc/CallAnswers.h"

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipServerConnection.h"

namespace vesk {

namespace {

std::string allowedMethods() {
  std::string allowed;
  for (const std::string_view method : kCallMethods) allowed.append(allowed.empty() ? "" : ", ").append(method);
  return allowed;
}

}  // namespace

bool isCallMethod(const SipServerConnection& request) {
  return std::any_of(std::begin(kCallMethods), std::end(kCallMethods),
                     [&](std::string_view method) { return request.hasMethod(method); });
}

void refuseMethod(SipServerConnection& request) {
  request.rzSipInitResponse(sip_status::kMethodNotAllowed);
  request.replaceHeader("Allow", allowedMethods());
  request.sendAndRelease("SipRequestProcessor::notifyRequest | Sip Send FAIL");
}

void releaseAnswered(SipServerConnection& request) {
  const SipDialog* dialog = request.rzSipisDialogPresent();
  const int status = dialog && dialog->isTerminated() ? sip_status::kRequestTerminated : sip_status::kServerError;
  request.refuse(status, "SipRequestHandler::Close | Sip Send FAIL");
}

// An INVITE may wait long for its final answer, and an ACK never gets one.
bool isAnsweredInTime(const SipServerConnection& request) {
  return !request.hasMethod("INVITE") && !request.hasMethod("ACK");
}

// False when a final response already exists, since a request gets only one, or when sending
// fails.
bool answerHeld(SipServerConnection& request) {
  if (request.hasFinalResponse()) return false;
  request.initResponse(sip_status::kServerError);
  request.setHeader("Retry-After", std::to_string(kHeldAnswerRetryAfterSeconds).c_str());
  if (const int result = request.send(); result == kSendFailed || result == kSendDnsFailed) {
    IMS_ERROR("SipRequestHandler::TimerEventCallback | Sip Send FAIL");
    return false;
  }
  return true;
}

}  // namespace vesk
