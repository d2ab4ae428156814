/*
 * Connects the SIP core services to a layer that records what they report and then passes it to
 * optional hooks. A test calls start before it opens a service, because the service is given the
 * processor made there. Recorded handlers are kept so that the teardown can close those left open.
 */
#include "tests/support/ServiceFlow.h"

#include "framework/mirel/MirelConfig.h"

namespace vesk::test {

SipRequestHandler* RecordingLayer::lastHandler() const {
  SipRequestHandler* handler = handlers.empty() ? nullptr : handlers.back().get();
  EXPECT_NE(handler, nullptr);
  return handler;
}

void RecordingLayer::closeHandlers() {
  for (const auto& handler : handlers) {
    // An entry turns null once its handler is deleted.
    if (handler) handler->Close();
  }
}

void RecordingLayer::NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) {
  reports.push_back(code);
  if (onReport) onReport(*source, code);
}

void RecordingLayer::NotifyRequest(SipRequestHandler* handler, rzErrorCodes code) {
  handler->SetResponseListener(this);
  requests.push_back(code);
  handlers.emplace_back(handler);
  if (onRequest) onRequest(*handler, code);
}

int answer(SipRequestHandler* handler, int status, const std::string& sdp) {
  if (!handler) return 0;
  handler->CleanAdditionalArray();
  handler->initResponse(status);
  if (!sdp.empty()) {
    handler->SetHeader("Content-Type", "application/sdp", nullptr);
    handler->setMessageBody(sdp.c_str());
  }
  return handler->RzSendMessage();
}

// Set before start, so a test can still change the device in between.
ServiceFlow::ServiceFlow() { task.device().sim = testSimCard(); }

ServiceFlow::~ServiceFlow() {
  // Hooks may refer to locals of a finished test, so they go before closing handlers or running
  // the world can trigger them.
  above.onReport = nullptr;
  above.onRequest = nullptr;
  above.closeHandlers();
  EXPECT_FALSE(log.contains(kAlicePassword));

  // The endpoint stays until the transactions have ended, as it would in a phone.
  world.runFor(10min);
}

void ServiceFlow::start() {
  task.start();
  processor = make<SipRequestProcessor>();
  // A failure here leaves only start; the test's body goes on.
  ASSERT_EQ(processor->Open("sip:5060", 0, nullptr), 0u);
  processor->SetRegistrationMode(kImsWithoutSecurePorts);
  processor->SetRequestListener(&above);

  RzStructAppConfigParams identity{};
  identity.publicUserId = task.device().identity.publicUserId;
  identity.password = kAlicePassword;
  processor->SetConfigurationParams(&identity);
  world.settle();
}

void ServiceFlow::loseRegistration() { MirelConfig_SO::Instance()->SetSipRegistrationStatus(0, kMirelNormal); }

}  // namespace vesk::test
