/*
 * Drives alice's session service against the scripted peer bob and keeps what a call leaves behind
 * for later checks. call() sends the INVITE, and establish() answers it and goes on to the ACK,
 * filling invite, ok and dialogId on the way. send() and sendReInvite() then issue requests in
 * that dialog, while refuse() and provokeResend() play bob's refusals. expectInDialog() measures a
 * request against ok, so ok must hold a response from the dialog in question. Another call()
 * replaces the session and clears the reports.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imscore/sipcore/inc/SipSessionService.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {

// The key text is a marker that the fixture's destructor looks for in the log, so changing it here
// means changing it there.
inline const std::string kOffer = "v=0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:media-key\r\n";

// A call from alice to bob.
class SessionFlow : public ServiceFlow {
 protected:
  ~SessionFlow() override { EXPECT_FALSE(log.contains("media-key")); }

  // Sends the INVITE of a new session.
  SipText call() {
    if (!processor) start();
    session = open<SipSessionService>();
    // Cleared after the assignment above, which destroys any previous session, so reports from its
    // closing do not count for the new call.
    above.reports.clear();
    bob.drain();
    if (timer.m_nSessionExpires != 0) {
      EXPECT_EQ(session->EnableSessionTimer(&timer), 1);
    }
    EXPECT_EQ(session->InviteEx(), 0);
    session->SetHeader("Content-Type", "application/sdp", nullptr);
    EXPECT_EQ(session->InviteExSend(kOffer.c_str(), std::to_string(kOffer.size()).c_str()), 0);
    return invite = bob.expect("INVITE");
  }

  // A new call up to its ACK, through two proxies that stay on the path.
  void establish(std::vector<std::string> headers = {}) {
    // The caller reverses this list, so its requests name the near proxy first.
    headers.push_back("Record-Route: " + kFarProxy + ", " + kNearProxy);
    ok = bob.reply(call(), 200, {.headers = headers});
    EXPECT_THAT(above.takeReports(), testing::ElementsAre(kCcInviteOk));
    dialogId = session->GetDialogID();
    session->Receive();
    EXPECT_EQ(session->Ack(id()), 0);
    bob.expect("ACK");
  }

  // Sends a request in the session's only dialog, by the pair of operations that its method has.
  SipText send(const std::string& method, const std::string& body = {}) {
    const auto size = static_cast<unsigned int>(body.size());
    // The prepare call is evaluated as the argument, so the header is set after preparing and
    // before sending. An empty body gets no type.
    const auto isTyped = [&](int prepared) {
      if (!body.empty()) session->SetHeader("Content-Type", "text/plain", nullptr);
      return prepared == 0;
    };
    session->CleanAdditionalArray();
    // Stays in place if preparing fails, so that the check at the end catches this too.
    int result = kRequestFailed;
    if (method == "BYE") {
      result = session->Bye(nullptr);
    } else if (method == "PRACK") {
      if (session->PrackEx(nullptr, 0) == 0) result = session->PrackExSend(body.data(), size, nullptr, 0);
    } else if (method == "UPDATE") {
      if (session->UpdateEx(nullptr) == 0) result = session->UpdateExSend(body.data(), size, nullptr);
    } else if (method == "INFO") {
      if (isTyped(session->InfoEx(nullptr))) result = session->InfoExSend(body.data(), size, nullptr);
    } else if (method == "REFER") {
      if (isTyped(session->ReferEx("<sip:carol@ims.example.com>", nullptr))) {
        result = session->ReferExSend(body.data(), size, nullptr);
      }
    } else if (isTyped(session->GenericMessageEx(method.c_str(), nullptr))) {
      result = session->GenericMessageExSend(body.data(), size, nullptr);
    }
    EXPECT_EQ(result, 0) << method;
    return bob.expect(method);
  }

  void sendReInvite(bool isRefresh = false) {
    reInvite = open<SipSessionService>();
    EXPECT_EQ(reInvite->ReInviteEx(session.get(), id()), 0);
    if (isRefresh) reInvite->SetAsSessionRefreshRequest(id());
    reInvite->SetHeader("Content-Type", "application/sdp", id());
    EXPECT_EQ(reInvite->ReInviteExSend(kOffer.data(), static_cast<unsigned int>(kOffer.size()), id()), 0);
  }

  // Refuses a request and, for an INVITE, takes the ACK.
  void refuse(const SipText& request, int status, const Extras& extras = {}) {
    bob.reply(request, status, extras);
    if (request.method() == "INVITE") {
      // The ACK for a refusal belongs to the INVITE's own transaction and therefore repeats its
      // branch.
      EXPECT_EQ(bob.expect("ACK").branch(), request.branch());
    }
  }

  // The same, and gives the request that takes its place.
  SipText provokeResend(const SipText& request, int status, const Extras& extras = {}) {
    refuse(request, status, extras);
    const SipText again = bob.expect(request.method());
    // A request sent again is a new transaction, with a higher number and another branch, but
    // otherwise the same request. The From tag is not compared, since outside a dialog it changes.
    EXPECT_GT(again.cseq(), request.cseq());
    EXPECT_NE(again.branch(), request.branch());
    EXPECT_EQ(again.requestUri(), request.requestUri());
    EXPECT_EQ(again.body(), request.body());
    for (const char* name : {"Call-ID", "To", "Contact", "Route", "Content-Type", "Refer-To", "RAck", "Supported"}) {
      EXPECT_EQ(again.values(name), request.values(name)) << name << again;
    }
    return again;
  }

  void expectInDialog(const SipText& request) {
    EXPECT_EQ(request.requestUri(), bob.contact());
    EXPECT_THAT(request.values("Route"), testing::ElementsAre(kNearProxy, kFarProxy));
    EXPECT_EQ(request.callId(), ok.callId());
    EXPECT_EQ(request.fromTag(), ok.fromTag());
    EXPECT_EQ(request.toTag(), ok.toTag());
  }

  static Extras reliable(int rseq, const std::string& toTag = "bob-tag") {
    return {.headers = {"Require: 100rel", "RSeq: " + std::to_string(rseq)}, .toTag = toTag};
  }

  const char* id() const { return dialogId.c_str(); }

  // The near proxy has bob's own address, so requests that follow the route still arrive at him.
  const std::string kNearProxy = "<sip:" + host::toString(bob.address()) + ";lr>";
  const std::string kFarProxy = "<sip:far.example.com;lr>";

  // With an interval, each new session enables these settings for itself.
  rzSessionTimerConfigParams timer;
  std::unique_ptr<SipSessionService> session;
  // A re-INVITE is sent by a service object of its own, within the dialog of session.
  std::unique_ptr<SipSessionService> reInvite;
  SipText invite;
  SipText ok;
  std::string dialogId;
};

}  // namespace vesk::test
