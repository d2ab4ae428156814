/*
 * Drives the connection classes as an application would and records what they report. Listener
 * callbacks fill the lists of RecordingApp and then run the hooks of the test. start() must come
 * before newRequest(), which needs its connector and notifier. Teardown goes from the hooks to the
 * requests, the connector and at last the notifier.
 */
#include "tests/support/ConnectionFlow.h"

#include "sip/inc/connection/Outputstream.h"

namespace vesk::test {

void RecordingApp::releaseRequests() {
  // Entries are weak, so a request that is already gone reads as null and is skipped.
  for (const auto& request : requests) {
    if (request) request->closeAndRelease();
  }
}

SipServerConnection* RecordingApp::lastRequest() const {
  SipServerConnection* request = requests.empty() ? nullptr : requests.back().get();
  EXPECT_NE(request, nullptr);
  return request;
}

void RecordingApp::notifyResponse(SipClientConnection* response) {
  // The status is noted from the response itself, before receive() takes it into the connection of
  // the request.
  statuses.push_back(response->rzSipGetStatusCode());
  SipClientConnection* request = response->mainConnection();
  request->receive(0);
  if (onResponse) onResponse(*request);
}

void RecordingApp::notifyRequest(SipConnectionNotifier* notifier) {
  SipServerConnection* request = notifier->acceptAndOpen();
  // Leaves the callback on null, so no null pointer is stored or handed to onRequest.
  ASSERT_NE(request, nullptr);
  request->setConnectionEventListener(this);
  methods.emplace_back(request->method());
  requests.emplace_back(request);
  if (onRequest) onRequest(*request);
}

void RecordingApp::notifyConnectionEvent(SipConnection* connection) {
  events.push_back(connection->getConnectionEvent());
  if (onEvent) onEvent(*connection, events.back());
}

void setBody(SipConnection& connection, std::string_view body, const char* type) {
  EXPECT_EQ(connection.setHeader("Content-Type", type), 0);
  connection.openContentOutputStream()->write(body.data(), static_cast<unsigned int>(body.size()));
}

int respond(SipServerConnection* request, int status, std::string_view body) {
  // Lets the result of lastRequest() be passed in directly, even when it is null.
  if (!request) return kSendFailed;
  request->initResponse(status);
  if (!body.empty()) setBody(*request, body);
  return request->send();
}

ConnectionFlow::~ConnectionFlow() {
  // The hooks may refer to locals of the test that are gone by now, and closing the requests could
  // still call them.
  app.onResponse = nullptr;
  app.onRequest = nullptr;
  app.onEvent = nullptr;
  app.releaseRequests();
  connector.reset();

  // The notifier stays until the transactions have ended, as it would in a phone.
  world.runFor(10min);
}

void ConnectionFlow::start(RzeRegistrationMode mode) {
  task.start();
  connector = make<Connector>();
  const rzSipConnectorInitParams params{.uri = "sip:5060"};
  // A URI with only a port opens a notifier, one with a target a client connection; the casts here
  // and in newRequest() rely on it.
  notifier.reset(static_cast<SipConnectionNotifier*>(connector->open(&params, nullptr)));
  ASSERT_NE(notifier, nullptr);
  notifier->SetRegistrationMode(mode);
  notifier->SetSipPublicUserId(task.device().identity.publicUserId.c_str());
  notifier->setListener(&app);
  world.settle();
}

SipClientConnection* ConnectionFlow::newRequest(const char* method, const std::string& uri) {
  const std::string target = uri.empty() ? bob.uri() : uri;
  const rzSipConnectorInitParams params{.uri = target.c_str()};
  auto* request = static_cast<SipClientConnection*>(connector->open(&params, nullptr));
  request->setListener(&app);
  request->setConnectionEventListener(&app);
  request->initRequest(method, notifier.get());
  EXPECT_EQ(request->GetLastErrorCode(), kErrNone);
  return request;
}

SipClientConnection* ConnectionFlow::sendRequest(const char* method) {
  SipClientConnection* request = newRequest(method);
  EXPECT_EQ(request->send(), kSent);
  return request;
}

}  // namespace vesk::test
