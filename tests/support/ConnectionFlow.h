#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sip/inc/stack/Connector.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"
#include "tests/support/FlowTest.h"

namespace vesk::test {

// An application of the connection classes. It notes what it hears, and takes each response and request.
class RecordingApp : public SipConnectionListener, public SipConnectionEventListener {
 public:
  // Closes the requests that the test has left open.
  void releaseRequests();

  // The latest request; the test fails when there is none or it is gone.
  SipServerConnection* lastRequest() const;

  std::vector<int> statuses;  // of responses, pseudo status codes included
  std::vector<std::string> methods;
  std::vector<Weak<SipServerConnection>> requests;
  std::vector<VESK_SIP_GENERIC_STACK_EVENT> events;

  // These run last in their callback, so they may close or delete what they are given. A response has been taken into
  // the connection of its request by then.
  std::function<void(SipClientConnection& request)> onResponse;
  std::function<void(SipServerConnection& request)> onRequest;
  std::function<void(SipConnection&, VESK_SIP_GENERIC_STACK_EVENT)> onEvent;

 private:
  void notifyResponse(SipClientConnection* response) override;
  void notifyRequest(SipConnectionNotifier* notifier) override;
  void notifyConnectionEvent(SipConnection* connection) override;
};

void setBody(SipConnection& connection, std::string_view body, const char* type = "application/sdp");

// Builds and sends a response; gives the result of the send.
int respond(SipServerConnection* request, int status, std::string_view body = {});

// Flows between alice, who uses the connection classes directly, and bob. What a test leaves open is closed for it.
class ConnectionFlow : public FlowTest {
 protected:
  ~ConnectionFlow() override;

  // Starts the library with task.device() as it is now, and opens the notifier.
  void start(RzeRegistrationMode mode = kImsWithoutSecurePorts);

  // A request that is ready to send, to bob unless a URI is given. It belongs to the connector.
  SipClientConnection* newRequest(const char* method, const std::string& uri = {});
  // The same, sent.
  SipClientConnection* sendRequest(const char* method);

  RecordingApp app;
  std::unique_ptr<SipConnectionNotifier> notifier;
  std::unique_ptr<Connector> connector;
};

}  // namespace vesk::test
