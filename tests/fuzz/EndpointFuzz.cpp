// A live endpoint on the connection classes. Besides the network's steps (Script.h) its application takes these:
//
//   N method   sends a new request          D method   sends a request in the latest dialog
//   R status   answers the latest request   A          acknowledges the latest final response
//   X          cancels the latest request   C, S       closes the latest client, or server, connection
//   L step     takes that step inside the next callback

#include "tests/fuzz/Script.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

class Endpoint : public ConnectionFlow {
 public:
  void play(std::span<const uint8_t> input) {
    world.wire().addName("bob.test", kBobIp);
    start();
    notifier->rzSipSetSessionTimerEnable(input.size() % 2);
    app.onResponse = [this](SipClientConnection& request) { inCallback(request.receiveDialog()); };
    app.onRequest = [this](SipServerConnection& request) { inCallback(request.rzSipGetActiveDialog()); };
    app.onEvent = [this](SipConnection&, VESK_SIP_GENERIC_STACK_EVENT) { inCallback(nullptr); };

    Script(world, bob).play(input, [this](char letter, std::string_view argument) { step(letter, argument); });
    m_nextCallbackStep.clear();
    app.onResponse = nullptr;
    app.onRequest = nullptr;
    app.onEvent = nullptr;
  }

 private:
  void TestBody() override {}

  void inCallback(SipDialog* dialog) {
    if (dialog) m_dialog = dialog;
    const std::string next = std::exchange(m_nextCallbackStep, {});
    if (!next.empty()) step(next.front(), std::string_view(next).substr(1));
  }

  void step(char letter, std::string_view argument) {
    const Weak<SipServerConnection> server = app.requests.empty() ? nullptr : app.requests.back();
    if (letter == 'N') sendNew(std::string(argument));
    if (letter == 'D' && m_dialog) sendInDialog(std::string(argument));
    if (letter == 'R' && server) respond(server.get(), Script::number(argument));
    if (letter == 'A' && m_client) acknowledge();
    if (letter == 'X' && m_client) m_client->initCancel();
    if (letter == 'C' && m_client) connector->close(std::exchange(m_client, nullptr).get());
    if (letter == 'S' && server) {
      app.requests.pop_back();
      server->closeAndRelease();
    }
    if (letter == 'L') m_nextCallbackStep = argument;
  }

  void sendNew(const std::string& method) {
    const rzSipConnectorInitParams params{.uri = "sip:bob@ims.example.com"};
    m_client = static_cast<SipClientConnection*>(connector->open(&params, nullptr));
    m_client->setListener(&app);
    m_client->initRequest(method.c_str(), notifier.get());
    m_client->send();
  }

  void sendInDialog(const std::string& method) {
    SipClientConnection* request = m_dialog->getNewClientConnection(method.c_str());
    if (!request) return;
    connector->addClientConn(request);
    m_client = request;
    request->setListener(&app);
    request->send();
  }

  void acknowledge() {
    m_client->initAck();
    if (m_client) m_client->send();
  }

  Weak<SipClientConnection> m_client;
  Weak<SipDialog> m_dialog;
  std::string m_nextCallbackStep;
};

}  // namespace
}  // namespace vesk::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::test::Endpoint().play({data, size});
  return 0;
}
