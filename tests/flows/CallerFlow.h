#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/mirel/MirelConfig.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {

// Alice as a caller who sees each response in its own connection, with its fork and dialog, before she receives it.
class CallerFlow : public ConnectionFlow, public SipConnectionListener, public SipDialogEventListener {
 protected:
  using Headers = std::vector<std::pair<const char*, const char*>>;

  struct DialogEvent {
    int event;
    host::Millis time;
    bool operator==(const DialogEvent&) const = default;
  };

  // The test may adjust task.device() before its first request.
  void start() {
    if (connector) return;
    ConnectionFlow::start();
    notifier->setListener(this);
  }

  // A request to bob that is ready to be sent. It becomes `call`.
  void prepare(const char* method, const Headers& headers = {}) {
    start();
    call = newRequest(method);
    call->setListener(this);
    for (const auto& [name, value] : headers) EXPECT_EQ(call->setHeader(name, value), 0) << name;
  }

  SipText place(const char* method, const Headers& headers = {}) {
    prepare(method, headers);
    return transmit(*call);
  }

  SipText transmit(SipClientConnection& request) {
    EXPECT_EQ(request.send(), kSent);
    SipText sent = bob.expect(request.method());
    world.settle();
    return sent;
  }

  // Of the latest response.
  SipDialog* dialog() const { return parent ? parent->rzSipGetActiveDialog() : nullptr; }

  SipText acknowledge() {
    parent->initAck();
    return transmit(*parent);
  }

  // Null when the dialog refuses.
  SipClientConnection* prepareIn(SipDialog& owner, const char* method) {
    SipClientConnection* request = owner.getNewClientConnection(method);
    if (request) requests.emplace_back(request)->setListener(this);
    return request;
  }

  SipText sendIn(SipDialog& owner, const char* method, const Headers& headers = {}) {
    SipClientConnection* request = prepareIn(owner, method);
    if (!request) return {};
    for (const auto& [name, value] : headers) EXPECT_EQ(request->setHeader(name, value), 0) << name;
    return transmit(*request);
  }

  void notifyResponse(SipClientConnection* response) override {
    statuses.push_back(response->rzSipGetStatusCode());
    parent = response->parentConnection();
    if (onResponse) return onResponse(*response);
    response->mainConnection()->receive(0);
    if (dialog()) dialog()->SetDialogEventListener(this);
  }

  void notifyRequest(SipConnectionNotifier* source) override { source->acceptAndOpen()->refuse(200); }

  void notifyDialogEvent(SipDialog* source) override {
    dialogEvents.push_back({source->GetDialogEvent(), world.now()});
    if (onDialogEvent) onDialogEvent();
  }

  MirelConfig& config() const { return *MirelConfig_SO::Instance(); }
  host::Millis t1() const { return host::Millis(config().GetTimerT1(kMirelNormal)); }

  Weak<SipClientConnection> call;
  Weak<SipClientConnection> parent;
  std::vector<OpenConnection<SipClientConnection>> requests;

  std::vector<int> statuses;
  std::vector<DialogEvent> dialogEvents;
  // Takes the place of receiving.
  std::function<void(SipClientConnection&)> onResponse;
  std::function<void()> onDialogEvent;
};

}  // namespace vesk::test
