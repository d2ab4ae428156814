// Sending requests inside a dialog.

#include "imscore/sipcore/inc/DialogService.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {

namespace {

// Compares without regard to case and keeps the other values in order: "timer" taken from "100rel,
// timer" leaves "100rel". The header goes entirely if nothing is left, rather than staying empty.
void removeValue(SipClientConnection& connection, const char* name, std::string_view unwanted) {
  const HeaderStore::Values values = connection.headerValues(name);
  std::vector<std::string_view> kept;
  std::copy_if(values.begin(), values.end(), std::back_inserter(kept),
               [&](std::string_view value) { return !equalsIgnoreCase(value, unwanted); });
  if (kept.size() == values.size()) return;
  if (kept.empty()) {
    connection.removeHeaderAllValues(name);
  } else {
    connection.replaceHeader(name, kept);
  }
}

}  // namespace

// The token must reach the end of the name: "FOO BAR" fails because its token stops after three
// characters.
bool isMethodName(const char* method) {
  const std::string_view name = viewOf(method);
  return !name.empty() && grammar::token(name) == name.size();
}

// Does not enter the connection in the service's list. prepareInDialog() does that for a new
// request, while a resend moves an existing request onto the connection instead.
SipClientConnection* DialogService::openInDialog(SipDialog& dialog, const char* method) {
  SipClientConnection* connection = dialog.getNewClientConnection(method);
  if (!connection) return nullptr;

  // The dialog has given it its Route.
  if (dialog.routeSet()) connection->SetInviteRoute(dialog.routeSet());
  connection->setListener(this);
  return connection;
}

SipClientConnection* DialogService::prepareInDialog(SipDialog& dialog, const char* method) {
  SipClientConnection* connection = openInDialog(dialog, method);
  // A null connection is passed on without an error code being set here; only a failure to enter
  // it in the list reports kErrNoMemory.
  if (!connection || AddClientConnInList(*connection)) return connection;
  dialog.VeskSetLastErrorCode(kErrNoMemory);
  return nullptr;
}

// The connection must come from prepareInDialog(), or no request is found for it. An empty result
// means that nothing was transmitted; otherwise it is what transmit() returned.
std::optional<int> DialogService::sendInDialog(const InDialogRule& rule, SipClientConnection& connection,
                                               std::string_view content, const char* dialogId) {
  InDialogRequest* request = findInDialogRequest(&connection);
  if (!request) {
    IMS_ERROR("%s | No request has been prepared", rule.sender);
    return std::nullopt;
  }
  // The body is settled before the credentials, because a digest can cover it.
  if (!takeBodyByRule(rule, connection, request->body(), content)) return std::nullopt;

  if (!rule.answersStoredChallenge) {
    authenticator().addInitialCredentials(connection);
  } else if (!addCredentials(rule.sender, connection, *request)) {
    return std::nullopt;
  }

  AttachAdditionalHeaders(&connection);
  // These edits follow the additional headers so that they also take out what those have just
  // added.
  editHeaders(connection, rule.afterAdditional);
  // Only a refresh names the interval and may require the extension (RFC 4028, 7.1), and an earlier refresh or 2xx of
  // this side's may have left either among the additional headers.
  if (!connection.hasMethod("UPDATE")) {
    connection.removeHeaderAllValues("Session-Expires");
    removeValue(connection, "Require", "timer");
  }
  // The additional headers may describe the body of an earlier message.
  request->body().describeOn(connection);
  // Runs after the removals above, which would otherwise undo a Session-Expires set here.
  if (rule.usesSessionTimer && rzGetSessionTimerStatus() == kSessionTimerOn) {
    SipCoreSessionTimer::ProcessOutgoingSessionRefreshRequest(this, dialogId);
  }

  // Taken last, so that a resend starts from the headers as they were finally sent.
  request->keepHeadersOf(connection);
  return transmit(connection);
}

bool DialogService::takeBodyByRule(const InDialogRule& rule, SipClientConnection& connection, rzMessageBodyInfo& kept,
                                   std::string_view content) {
  // Without content the Content-Type is left alone, as there is no SDP to describe.
  if (rule.body == InDialogRule::Body::kSdp && !content.empty()) {
    connection.replaceHeader("Content-Type", CC_GET_STR(CC_TYPE_SDP));
  }
  // Even a request that takes no content may have been given a body through its stream.
  return takeBody(rule.sender, connection, kept, rule.body == InDialogRule::Body::kNone ? "" : content);
}

void DialogService::editHeaders(SipClientConnection& connection, std::span<const HeaderEdit> edits) {
  for (const HeaderEdit& edit : edits) {
    switch (edit.action) {
      case HeaderEdit::kForgetOne:
        // Also drops the header from the additional ones, so that later requests do not get it
        // again, and then falls through to remove it from this request.
        RemoveHeaderInAddArray(edit.name);
        [[fallthrough]];
      case HeaderEdit::kRemoveOne:
        connection.removeHeader(edit.name);
        break;
    }
  }
}

// Repeats the request on a new connection of the same dialog and moves it there only after the
// send has succeeded. On failure the request stays on its previous connection and the new one is
// released.
bool DialogService::resendInDialog(InDialogRequest& request, Resend how) {
  SipClientConnection* previous = request.connection();
  SipDialog* dialog = previous ? previous->rzSipisDialogPresent() : nullptr;
  // Read before openInDialog(), since opening a connection can change which one the dialog regards
  // as its latest.
  SipConnection* latest = dialog ? dialog->latestConnection() : nullptr;
  SipClientConnection* next = dialog ? openInDialog(*dialog, previous->rzSipGetMethod()) : nullptr;

  if (!next || !repeatOn(*next, request, how)) {
    IMS_ERROR("%s::notifyResponse | Failed in ReSending Request", authenticator().serviceName());
    if (next) {
      // The dialog must not go on pointing at the connection that is released next.
      dialog->rzSetLatestConnection(latest);
      next->closeAndRelease();
    }
    return false;
  }

  // The application may be building another message in the dialog.
  if (latest && latest != previous) dialog->rzSetLatestConnection(latest);
  // The service's main connection follows the request, but only if it was this one; another
  // request may be the main one.
  if (mainConnection() == previous) setMainConnection(next);
  // Comes before moveTo(), while the request still refers to the previous connection.
  forgetResponsesTo(*previous);
  request.moveTo(*next);
  return true;
}

// The kept headers come first, so that the new interval and credentials can replace what they
// bring. The chain at the end stops at its first failure, so nothing is transmitted without its
// body or after authorize() has failed.
bool DialogService::repeatOn(SipClientConnection& next, InDialogRequest& request, Resend how) {
  SipClientConnection& previous = *request.connection();
  request.restoreHeadersOn(next);
  // The mark belongs to the connection, not to the kept headers, so it has to be carried over
  // separately.
  if (previous.isSessionRefreshRequest()) next.rzSipMarkAsSessionRefreshRequest();

  if (how == Resend::kMinimumInterval) {
    // A minimum of 0 leaves no interval to ask for, so the resend fails rather than repeat the
    // refused one.
    const unsigned short minimum = previous.getMinExpires();
    if (minimum == 0 || !next.setSessionExpiresHeader(minimum)) return false;
    // Kept again so that a further resend, such as one after a challenge, has the raised interval
    // too.
    request.keepHeadersOf(next);
  }
  return request.body().putOn(next) && authenticator().authorize(next, request) &&
         resultOfSend(transmit(next)) == kRequestOk;
}

}  // namespace vesk
