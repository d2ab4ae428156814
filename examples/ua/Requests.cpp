// MESSAGE, OPTIONS, PUBLISH and SUBSCRIBE. Their services share one calling order: Open, the Ex operation, headers, the
// ExSend operation, and then the outcome at the listener.

#include <fstream>
#include <optional>

#include "examples/ua/Commands.h"
#include "imscore/inc/InstantMessageService.h"
#include "imscore/inc/OptionService.h"
#include "imscore/inc/PublishService.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/SubscribeService.h"

namespace ua {
namespace {

constexpr const char* kLifetimeSeconds = "3600";

bool isAkaChallenge(CommonComponentsBase& service) {
  const char* name = service.GetStatusCode() == vesk::kStatusUnauthorized ? "WWW-Authenticate" : "Proxy-Authenticate";
  return headerOf(service, name).find("AKAv") != std::string::npos;
}

// An open service, and the outcome of its latest request.
template <typename Service>
class Client : private ResponseListener {
 public:
  Client(Phone& phone, const char* method, const std::string& uri)
      : m_phone(phone), m_method(method), m_service(&phone.processor()) {
    m_service.SetResponseListener(this);
    if (m_service.Open(setupUri(uri).c_str()) != kErrNone) throw Failure("cannot open " + uri);
  }
  ~Client() override { m_service.Close(); }

  Service* operator->() { return &m_service; }

  // Takes the result of an Ex or ExSend operation.
  void check(int result) const {
    if (result != vesk::kRequestOk) throw Failure("cannot send the " + m_method);
  }

  bool hasOutcome() const { return m_outcome.has_value(); }
  rzErrorCodes awaitOutcome() {
    m_phone.waitUntil([this] { return hasOutcome() || interrupted(); });
    if (!hasOutcome()) throw Failure(interrupted() ? "interrupted" : m_method + " failed: " + kNoResponse);
    return *std::exchange(m_outcome, std::nullopt);
  }

  void expect(rzErrorCodes success) { expect(success, awaitOutcome()); }
  void expect(rzErrorCodes success, rzErrorCodes outcome) const {
    if (outcome != success) throw Failure(m_method + " failed: " + m_status);
    m_phone.say(m_method + ": " + m_status);
  }

 private:
  void NotifyResponse(CommonComponentsBase* /*source*/, rzErrorCodes code) override {
    if (code == CC_GENERIC_CLEANUP) return;
    m_service.Receive();
    // The service sends the request again as soon as the SIM has answered.
    if (code == kCcOtherResponse && isAkaChallenge(m_service)) return;
    m_status = describeStatus(m_service.GetStatusCode(), m_service.GetReasonPhrase());
    m_outcome = code;
  }

  Phone& m_phone;
  const std::string m_method;
  Service m_service;
  std::optional<rzErrorCodes> m_outcome;
  std::string m_status;
};

// Prints the NOTIFYs of a subscription, which the library has answered already.
struct Watcher : RequestListener {
  explicit Watcher(Phone& owner) : phone(owner) {}

  void NotifyRequest(RequestHandler* notify, rzErrorCodes /*code*/) override {
    const std::string state = headerOf(*notify, "Subscription-State");
    phone.say("NOTIFY (" + state + "): " + bodyOf(*notify));
    ++received;
    isTerminated = state.starts_with("terminated");
    notify->Close();
  }

  Phone& phone;
  unsigned received = 0;
  bool isTerminated = false;
};

}  // namespace

void sendMessage(Phone& phone, const std::string& uri, const std::string& text) {
  Client<InstantMessageService> message(phone, "MESSAGE", uri);
  const auto send = [&] {
    message.check(message->InstantMessageEx());
    message->SetHeader("Content-Type", "text/plain;charset=UTF-8");
    message.check(message->InstantMessageExSend(text.data(), static_cast<unsigned int>(text.size())));
  };

  // After an MD5 challenge this service leaves the repeating to us. It reports only a few in a row.
  send();
  rzErrorCodes outcome = message.awaitOutcome();
  for (; outcome == kCcOtherResponse; outcome = message.awaitOutcome()) send();
  message.expect(kCcMessageOk, outcome);
}

void askForOptions(Phone& phone, const std::string& uri) {
  Client<OptionService> options(phone, "OPTIONS", uri);
  options.check(options->OptionEx());
  options->SetHeader("Accept", "application/sdp");
  options.check(options->OptionExSend());
  options.expect(kCcOptionsOk);
}

void publishPresence(Phone& phone, const std::string& uri, const std::string& fileName) {
  std::string document;
  std::getline(std::ifstream(fileName), document, '\0');
  if (document.empty()) throw Failure("cannot read a document from " + fileName);

  Client<PublishService> publication(phone, "PUBLISH", uri);
  publication.check(publication->PublishEx());
  publication->SetHeader("Event", "presence");
  publication->SetHeader("Expires", kLifetimeSeconds);
  const std::string length = std::to_string(document.size());
  publication.check(publication->PublishExSend("application/pidf+xml", document.c_str(), length.c_str()));
  publication.expect(kCcPublishOk);
}

void subscribe(Phone& phone, const std::string& uri, const std::string& event, unsigned notifications) {
  Watcher watcher(phone);
  Client<SubscribeService> subscription(phone, "SUBSCRIBE", uri);
  subscription->SetRequestListener(&watcher);
  subscription.check(subscription->SubscribeEx(uri.c_str(), event.c_str()));
  subscription->SetHeader("Expires", kLifetimeSeconds);
  subscription.check(subscription->SubscribeExSend());
  subscription.expect(kCcSubscribeOk);

  // The first NOTIFY is due at once (RFC 6665, 4.1.2.4). Meanwhile the library refreshes the subscription.
  const auto isOver = [&] { return watcher.received >= notifications || watcher.isTerminated || interrupted(); };
  while (!isOver()) {
    if (!phone.waitUntil(isOver) && watcher.received == 0) throw Failure("SUBSCRIBE failed: no NOTIFY");
    if (subscription.hasOutcome()) subscription.expect(kCcSubscribeOk);
  }

  if (!watcher.isTerminated) {
    subscription.check(subscription->UnSubscribe(uri.c_str(), event.c_str()));
    subscription.expect(kCcUnsubscribeOk);
    // A notifier confirms with a last NOTIFY, which it would repeat if nobody answered.
    phone.waitUntil([&] { return watcher.isTerminated; }, std::chrono::seconds(1));
  }
  if (watcher.received < notifications) throw Failure("the subscription has ended early");
}

}  // namespace ua
