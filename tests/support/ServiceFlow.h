#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/kel/Sim.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "tests/support/Authority.h"
#include "tests/support/FlowTest.h"

namespace vesk::test {

// The layer above the SIP core services. It notes what it hears.
class RecordingLayer : public IMSResponseListener, public IMSRequestListener {
 public:
  // The codes reported since the last call.
  std::vector<rzErrorCodes> takeReports() { return std::exchange(reports, {}); }
  std::vector<rzErrorCodes> takeRequests() { return std::exchange(requests, {}); }

  // The handler of the latest request; the test fails when there is none or it is gone.
  SipRequestHandler* lastHandler() const;
  void closeHandlers();

  std::vector<rzErrorCodes> reports;
  std::vector<rzErrorCodes> requests;
  std::vector<Weak<SipRequestHandler>> handlers;

  // These run last in their callback, so they may close or delete what they are given.
  std::function<void(SipCommonComponentsBase&, rzErrorCodes)> onReport;
  std::function<void(SipRequestHandler&, rzErrorCodes)> onRequest;

 private:
  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;
  void NotifyRequest(SipRequestHandler* handler, rzErrorCodes code) override;
};

// Builds and sends a response; gives what RzSendMessage gives.
int answer(SipRequestHandler* handler, int status, const std::string& sdp = {});

// Flows between alice, who uses the SIP core services, and bob. She has a password and a SIM that the two authorities
// know. Handlers that a test leaves open are closed for it.
class ServiceFlow : public FlowTest {
 protected:
  ServiceFlow();
  ~ServiceFlow() override;

  // Starts the library with task.device() as it is now, and opens the request processor.
  void start();

  // What a service's Open takes to reach bob.
  std::string setupUri() const { return "???" + bob.uri(); }

  // A service that reports to `above` and is open towards bob.
  template <typename Service, typename... Arguments>
  std::unique_ptr<Service> open(Arguments... arguments) {
    auto service = make<Service>(processor.get(), arguments...);
    service->SetResponseListener(&above);
    service->SetRequestListener(&above);
    EXPECT_EQ(service->Open(setupUri().c_str(), kCcClientConnection), 0);
    return service;
  }

  host::Sim& sim() { return task.service<host::Sim>(); }
  void loseRegistration();

  RecordingLayer above;
  std::unique_ptr<SipRequestProcessor> processor;
  Authority server{401};
  Authority proxy{407};
};

}  // namespace vesk::test
