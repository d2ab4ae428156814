#include "host/dispatcher/Dispatcher.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "base/BoundedCopy.h"
#include "base/FlatMap.h"
#include "base/Record.h"
#include "base/Text.h"
#include "host/dispatcher/Compression.h"
#include "host/dispatcher/Routes.h"
#include "host/dispatcher/SourceVia.h"
#include "host/dispatcher/TextShelf.h"
#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"

namespace vesk::host {
namespace {

// How long a transaction waits for its next message, with the default T1 (RFC 3261, 17.1.1.2 and 17.2.2): a request
// that nobody answers claims its connection no longer.
constexpr Millis kTransactionLife = 64 * std::chrono::milliseconds(500);
// An INVITE that rings may wait this long for its final response after each provisional one (RFC 3261, 16.6, Timer C).
constexpr Millis kRingingLife = std::chrono::minutes(3);
constexpr int kTrying = 100;

constexpr int kFirstFinalStatus = 200;
constexpr int kFirstRedirection = 300;

constexpr std::string_view kKeepAlivePacket = "\r\n\r\n";  // RFC 5626, 3.5.1

// What is left of the descriptors of the process for connections.
size_t mostConnections() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Dispatcher::kMostConnections;
  const auto descriptors = static_cast<size_t>(limit.rlim_cur);
  const size_t spare = descriptors > Dispatcher::kDescriptorsKept ? descriptors - Dispatcher::kDescriptorsKept : 0;
  return std::clamp(spare, Dispatcher::kFewestConnections, Dispatcher::kMostConnections);
}

// How long a request that has had this provisional response may still claim its connection.
Millis claimAfter(const MessageView& provisional) {
  const bool rings = provisional.status() > kTrying && provisional.header("CSeq").ends_with(" INVITE");
  return rings ? kRingingLife : kTransactionLife;
}

// A 2xx to an INVITE confirms a dialog (RFC 3261, 12.1.1).
bool confirmsDialog(const MessageView& response) {
  const int status = response.status();
  return status >= kFirstFinalStatus && status < kFirstRedirection && response.header("CSeq").ends_with(" INVITE");
}

Address addressFrom(uint32_t type, const RZ_RemoteIPAddr& bytes, uint32_t port) {
  Address address{{type}, static_cast<uint16_t>(port)};
  std::memcpy(address.address.bytes, bytes, sizeof bytes);
  return address;
}

// What the records that carry a message are read for. A routing record is read whole.
struct RecordHead {
  RecordType type;
  uint32_t messageId;
  uint32_t lifeSpanMs;
};

std::optional<RecordHead> readHead(std::span<const uint8_t> record) {
  constexpr size_t kApp = offsetof(RZ_DISP_MSG_DATA, app);
  const auto type = readField<RecordType>(record, offsetof(RZ_DISP_MSG_DATA, type));
  const auto messageId = readField<uint32_t>(record, kApp + offsetof(AppInformation_t, messageId));
  const auto lifeSpanMs = readField<uint32_t>(record, kApp + offsetof(AppInformation_t, lifeSpanMs));
  if (record.size() < sizeof(RZ_DISP_MSG_DATA) || !type || !messageId || !lifeSpanMs) return std::nullopt;
  return RecordHead{*type, *messageId, *lifeSpanMs};
}

// The texts of a routing record that name its endpoint and its call, read where they lie in a record of at least the
// size of RZ_DISP_MSG_DATA: a copy of the whole record would cost more than the rest of its handling.
struct RoutingTexts {
  std::string_view identity;
  std::string_view callId;
};

RoutingTexts routingTexts(std::span<const uint8_t> record) {
  const auto text = [record](size_t offset, size_t size) {
    constexpr size_t kApp = offsetof(RZ_DISP_MSG_DATA, app);
    return fieldText(std::span(reinterpret_cast<const char*>(record.data()) + kApp + offset, size));
  };
  return {.identity = text(offsetof(AppInformation_t, appIdentity), sizeof(RZ_DISP_APP_IDENTITY)),
          .callId = text(offsetof(AppInformation_t, callId), sizeof(AppInformation_t::callId))};
}

Path pathOf(const SipMsgToDispatcher& descriptor) {
  return {descriptor.protocol == kRecordProtocolTcp ? Protocol::kTcp : Protocol::kUdp,
          addressFrom(descriptor.remoteAddressType, descriptor.remoteAddress, descriptor.remotePort),
          static_cast<uint16_t>(descriptor.localPort)};
}

// What a request and its responses have in common, written over `key`; the method tells a CANCEL from its INVITE
// (RFC 3261, 17.2.3). A request may repeat a header that it should hold once, and the library answers with the values
// of all its lines joined on one line, so only the first value of each counts.
std::string_view transactionKey(const MessageView& message, std::string& key) {
  const auto firstValue = [&](std::string_view name) {
    return trim(splitOnce(message.header(name), ',').before, kWhiteSpace);
  };
  const auto via = readVia(message.header("Via"));
  const auto cseq = readCSeq(firstValue("CSeq"));
  key.assign(firstValue("Call-ID")).append(via ? via->branch : "").append(cseq ? cseq->method : "");
  return key;
}

bool asksForCompression(const MessageView& message) {
  const auto via = readViaSentBy(message.header("Via"));
  return via && equalsIgnoreCase(parameterValue(via->parameters, "comp"), "sigcomp");
}

// The address that requests come from as inet_ntop writes it, and as the host of a sent-by writes it (bracketed when
// it is IPv6), kept for the next request, which nearly always comes from the same peer.
class SourceText {
 public:
  void read(const KelNetAddr& source) {
    // The address of no type, which it holds at first, has no text.
    if (source == m_source) return;
    m_source = source;
    m_brackets = source.type == kKelIpV6 ? 1 : 0;
    rzKelInetNtop(source, m_host + m_brackets, kKelAddressTextSize);
    m_addressSize = std::strlen(m_host + m_brackets);
    if (m_addressSize == 0) m_brackets = 0;
    if (m_brackets) {
      m_host[0] = '[';
      m_host[1 + m_addressSize] = ']';
    }
  }

  std::string_view address() const { return {m_host + m_brackets, m_addressSize}; }
  std::string_view host() const { return {m_host, m_addressSize + 2 * m_brackets}; }

 private:
  KelNetAddr m_source{};
  char m_host[kKelAddressTextSize + 2] = {};
  size_t m_brackets = 0;
  size_t m_addressSize = 0;
};

bool isSource(const Via& via, const KelNetAddr& source) {
  // The reading of an IPv4 host kept its numbers.
  if (via.hostIpv4) {
    KelNetAddr named{kKelIpV4};
    std::copy(via.hostIpv4->begin(), via.hostIpv4->end(), std::begin(named.bytes));
    return named == source;
  }
  const std::string_view literal = withoutBrackets(via.host);
  // Longer than any address literal.
  if (literal.size() >= kKelAddressTextSize) return false;
  char text[kKelAddressTextSize];
  text[literal.copy(text, literal.size())] = '\0';
  const KelNetAddr named = rzKelInetPton(text);
  return named.type != kKelIpUnknown && named == source;
}

constexpr std::string_view kReceived = "received";

// Whether a parameter of a Via value can be a `received`: each parameter begins, after its ';' and any white space,
// with its name. Most Vias hold only a branch, and this spares them a reading of their parameters.
bool mayHoldReceived(std::string_view top) {
  for (size_t separator = top.find(';'); separator != top.npos; separator = top.find(';', separator + 1)) {
    const std::string_view parameter = trimLeft(top.substr(separator + 1), kWhiteSpace);
    if (!parameter.empty() && toLowerAscii(parameter.front()) == kReceived.front()) return true;
  }
  return false;
}

// Appends a top Via without any `received` in it: the sender does not say where it sends from, however often it
// tries (RFC 3261, 18.2.1).
void appendWithoutReceived(std::string& out, std::string_view top) {
  if (!mayHoldReceived(top)) {
    out.append(top);
    return;
  }
  const char* kept = top.data();
  forEachParameterWithSeparator(top, kReceived, [&](std::string_view written) {
    out.append(kept, written.data());
    kept = written.data() + written.size();
  });
  out.append(kept, top.data() + top.size());
}

// The transport's part of RFC 3261, 18.2.1: the top Via of a request names the address that the request came from when
// its sent-by does not. A `received` that the sender wrote itself is not believed. Appends the request to `out`.
void appendWithReceived(std::string& out, std::string_view text, const KelNetAddr& source, SourceText& sourceText) {
  const std::string_view value = MessageView(text).header("Via");
  sourceText.read(source);
  // Most requests go on as they came, in one piece.
  if (plainlyNamesSource(value, sourceText.host()) && !mayHoldReceived(value)) {
    out.append(text);
    return;
  }
  const auto via = readViaSentBy(value);
  if (!via) {
    out.append(text);
    return;
  }
  const std::string_view last = via->parameters.empty() ? via->sentBy : via->parameters;
  const size_t start = static_cast<size_t>(value.data() - text.data());
  const size_t end = static_cast<size_t>(last.data() + last.size() - text.data());
  const std::string_view top = text.substr(start, end - start);
  const bool namesSource = isSource(*via, source);
  if (namesSource && !mayHoldReceived(top)) {
    out.append(text);
    return;
  }
  out.append(text.substr(0, start));
  appendWithoutReceived(out, top);
  if (!namesSource) out.append(";received=").append(sourceText.address());
  out.append(text.substr(end));
}

}  // namespace

class Dispatcher::Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(Task& task) : m_task(task), m_profiles(task.service<Profiles>()) {
    profiles().attach(kDispatcherTask, [this](LinkId from, const PostedMessage& message) { onPosted(from, message); });
  }

  ~Core() { profiles().attach(kDispatcherTask, {}); }

  Task& task() { return m_task; }
  Profiles& profiles() { return m_profiles; }
  Observers& observers() { return m_observers; }
  const Routes& routes() const { return m_routes; }
  size_t storedMessages() const { return m_stored.size(); }
  size_t awaitedRequests() const { return m_requestConnections.size(); }
  size_t inboundConnections() const { return m_transport ? m_transport->inboundConnections() : 0; }
  size_t connections() const { return m_transport ? m_transport->connections() : 0; }

 private:
  struct Outgoing {
    LinkId link;
    SipMsgToDispatcher descriptor;
    uint32_t id;
    bool compress;
    // Its own hold on the text, so that dropping or storing again the text of its id leaves it the one it was queued
    // with.
    TextShelf::Text text;
    // How long it may be repeated; none for a repeat.
    std::optional<Millis> life;
  };

  template <typename T>
  struct Expiring {
    T value;
    Alarm expiry;
  };

  template <typename Key, typename T>
  using ExpiringTable = FlatMap<Key, std::unique_ptr<Expiring<T>>>;

  // A message's text, kept for its repeats until it is dropped or its life span ends.
  struct Stored {
    TextShelf::Text text;
    Millis due{};
  };
  struct Expiry {
    Millis due;
    uint32_t id;
    Millis life;
    bool operator>(const Expiry& other) const { return std::tie(due, id) > std::tie(other.due, other.id); }
  };

  void store(uint32_t id, TextShelf::Text text, Millis life) {
    const Millis due = m_task.world().now() + life;
    m_stored[id] = {std::move(text), due};
    m_storedExpiries.push({due, id, life});
    if (m_storedExpiries.top().due == due) armStoredExpiry();
  }

  // One alarm serves all stored texts, so that storing one sets no alarm of its own. It may be as late as an alarm
  // set for the text's whole life, so that texts stored close together are forgotten together.
  void armStoredExpiry() {
    if (m_storedExpiries.empty()) return m_storedExpiry.cancel();
    const Expiry& next = m_storedExpiries.top();
    m_storedExpiry.setEndOf(m_task.world(), next.life, next.due - m_task.world().now(),
                            [this] { forgetExpiredTexts(); });
  }

  void forgetExpiredTexts() {
    while (!m_storedExpiries.empty() && m_storedExpiries.top().due <= m_task.world().now()) {
      const Expiry expiry = m_storedExpiries.top();
      m_storedExpiries.pop();
      // A text that has been dropped, or stored again since, has gone or is due later.
      const Stored* stored = m_stored.find(expiry.id);
      if (stored && stored->due == expiry.due) forgetStored(expiry.id);
    }
    armStoredExpiry();
  }

  void forgetStored(uint32_t id) { m_stored.erase(id); }

  // The device's address counts from when it is first needed.
  Transport& transport() {
    if (!m_transport) {
      m_transport.emplace(m_task.world().wire(), rzKelInetPton(m_task.device().address.c_str()),
                          [this](const Path& from, std::string_view bytes) { onReceived(from, bytes); });
      m_transport->limitConnections(m_task.world(), {kIdleConnection, mostConnections(),
                                                     [this](uint64_t connection) { return claimOn(connection); }});
    }
    return *m_transport;
  }

  // A request that came over TCP is answered on its connection until its final response (RFC 3261, 18.2.2), and so are
  // the repeats of that response.
  void noteRequest(const MessageView& request, uint64_t connection);
  // The connection of the response's request; a final response ends the request's claim on it once it can no longer be
  // repeated.
  std::optional<uint64_t> requestConnection(const MessageView& response, std::optional<Millis> life);
  void forgetRequest(std::string_view key);
  // The request claims its connection until `forget` is called with its key, or a transaction's life at most.
  void awaitAnswer(ExpiringTable<std::string, uint64_t>& table, const MessageView& request, uint64_t connection,
                   void (Core::*forget)(std::string_view));
  // A request that the phone sent over TCP claims its connection until its final response comes, and a 2xx to its
  // INVITE makes the connection carry the call.
  void noteSent(const MessageView& message, const Outgoing& outgoing, uint64_t connection);
  void noteAnswer(const MessageView& response, uint64_t connection);
  void forgetOwnRequest(std::string_view key);
  void unclaim(uint64_t connection);
  // A call keeps the connection of its INVITE while its dialog lasts, which the library marks by keeping its Call-ID
  // bound.
  void noteDialog(const MessageView& response, uint64_t connection);
  void forgetDialog(std::string_view callId);
  void forgetDialogs();
  Transport::Claim claimOn(uint64_t connection) const;

  void onPosted(LinkId from, const PostedMessage& message);
  // A record of at least the size of RZ_DISP_MSG_DATA.
  void onRoutingRecord(LinkId from, RecordType type, std::span<const uint8_t> record);
  void addEndpoint(LinkId from, const AppInformation_t& app);
  void onSendRecord(LinkId from, const RecordHead& record, const PostedMessage& message);
  void sendKeepAlive(const rzVeskSSIPCForKeepAlive& request);
  void listen(uint16_t port);
  void closeUnusedPorts();
  void later(void (Core::*action)());
  void flushOutbox();
  Path pathFor(const Outgoing& message, const MessageView& view);
  void transmit(const Outgoing& message);
  void report(LinkId to, FromDispatcher event, const SipMsgToDispatcher& descriptor);
  void onReceived(const Path& from, std::string_view bytes);

  Task& m_task;
  // The task keeps its services as long as it lasts, and the dispatcher goes first.
  Profiles& m_profiles;
  Observers m_observers;
  Routes m_routes;
  std::optional<Transport> m_transport;
  Compression m_compression;
  SourceText m_sourceText;
  // The texts of the messages that wait to go or may be repeated. It outlasts all that holds them.
  TextShelf m_texts;
  std::vector<Outgoing> m_outbox;
  std::vector<Outgoing> m_spareOutbox;
  std::vector<Outgoing> m_sending;
  FlatMap<uint32_t, Stored> m_stored;
  // Earliest first; one for each time a text was stored.
  std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>> m_storedExpiries;
  Alarm m_storedExpiry;
  ExpiringTable<std::string, uint64_t> m_requestConnections;
  // The key of the last lookup, kept for its capacity.
  std::string m_key;
  // The requests that the phone sent over TCP and whose final response has not come, with their connections.
  ExpiringTable<std::string, uint64_t> m_ownRequests;
  // How many requests on each connection wait for their final response, whichever side sent them.
  std::unordered_map<uint64_t, size_t> m_awaitedOn;
  // The connections on which the phone sends keep-alives.
  std::unordered_set<uint64_t> m_flows;
  // The connection of each call carried over TCP, by Call-ID, and how many calls each connection carries.
  FlatMap<std::string, uint64_t> m_dialogConnections;
  std::unordered_map<uint64_t, size_t> m_dialogsOn;
};

void Dispatcher::Core::onPosted(LinkId from, const PostedMessage& message) {
  if (m_observers.onRecord) m_observers.onRecord(message);
  const auto payload = asBytes(message.payload);
  if (message.id == static_cast<int8_t>(ToDispatcher::kKeepAlive)) {
    if (const auto request = readField<rzVeskSSIPCForKeepAlive>(payload)) sendKeepAlive(*request);
    return;
  }

  const auto head = readHead(payload);
  if (!head) return;
  switch (head->type) {
    case RecordType::kSendCompressed:
    case RecordType::kSend:
    case RecordType::kRetransmit:
      return onSendRecord(from, *head, message);
    case RecordType::kDropMessage:
      forgetStored(head->messageId);
      return;
    case RecordType::kCloseTcp:
      return transport().closeConnections();
    case RecordType::kCleanTcpBuffer:
      std::erase_if(m_outbox, [&](const Outgoing& waiting) { return waiting.id == head->messageId; });
      return transport().withdraw(head->messageId);
    default:
      return onRoutingRecord(from, head->type, payload);
  }
}

void Dispatcher::Core::onRoutingRecord(LinkId from, RecordType type, std::span<const uint8_t> record) {
  const RoutingTexts texts = routingTexts(record);
  switch (type) {
    case RecordType::kRegisterApp:
      if (const auto registration = readField<RZ_DISP_MSG_DATA>(record)) addEndpoint(from, registration->app);
      return;
    case RecordType::kDeregisterApp:
      m_routes.remove(from, texts.identity);
      return later(&Core::closeUnusedPorts);
    case RecordType::kAddCallId:
      // A call is bound to its application's identity alone, so its record builds no endpoint.
      return m_routes.bind(texts.callId, from, texts.identity);
    case RecordType::kRemoveCallId:
      forgetDialog(texts.callId);
      return m_routes.unbind(texts.callId);
    case RecordType::kDropAllCallIds:
      forgetDialogs();
      return m_routes.unbindAll();
    default:
      // Pending counts and capabilities concern the registration manager, which the host does not have.
      return;
  }
}

void Dispatcher::Core::addEndpoint(LinkId from, const AppInformation_t& app) {
  m_routes.add(Endpoint(from, app));
  if (app.port != 0) return listen(app.port);
  if (!transport().isListening()) listen(m_task.device().sipPort);
}

void Dispatcher::Core::onSendRecord(LinkId from, const RecordHead& record, const PostedMessage& message) {
  const auto descriptor = readField<SipMsgToDispatcher>(asBytes(message.payload), sizeof(RZ_DISP_MSG_DATA));
  if (!descriptor) return;
  const uint32_t id = record.messageId;
  const std::string_view written = message.payload.substr(kSendRecordHeadSize);
  const bool isRepeat = record.type == RecordType::kRetransmit;
  // A repeat without a text of its own is the stored one. A message without a life span will not be repeated.
  TextShelf::Text text;
  if (isRepeat && written.empty()) {
    const Stored* stored = m_stored.find(id);
    if (!stored) return;
    text = stored->text;
  } else {
    text = m_texts.keep(written);
    if (!isRepeat && record.lifeSpanMs != 0) store(id, text, Millis(record.lifeSpanMs));
  }

  // It goes once the library's call has returned: compressing calls the library, and it may still be withdrawn.
  if (m_outbox.empty()) later(&Core::flushOutbox);
  const bool compress = message.id == static_cast<int8_t>(ToDispatcher::kSendCompressed);
  const auto life = isRepeat ? std::nullopt : std::optional<Millis>(record.lifeSpanMs);
  m_outbox.push_back({from, *descriptor, id, compress, std::move(text), life});
}

void Dispatcher::Core::sendKeepAlive(const rzVeskSSIPCForKeepAlive& request) {
  if (request.remotePort == 0) return;
  const uint64_t connection = transport().send(
      {request.transport == kTransportTcp ? Protocol::kTcp : Protocol::kUdp,
       addressFrom(request.remoteAddressType, request.remoteAddress, request.remotePort), request.localPort},
      kKeepAlivePacket);
  if (connection == 0) return;
  std::erase_if(m_flows, [this](uint64_t flow) { return !transport().isOpen(flow); });
  m_flows.insert(connection);
}

void Dispatcher::Core::listen(uint16_t port) {
  if (transport().listen(port) || !m_observers.onListenFailed) return;
  m_observers.onListenFailed(makeAddress(m_task.device().address, port));
}

void Dispatcher::Core::closeUnusedPorts() {
  flushOutbox();
  const auto& endpoints = m_routes.endpoints();
  // An endpoint without a port of its own goes on using whichever are open, and any endpoint may be waiting for an
  // answer on a port that is only sent from.
  transport().closePorts([&](uint16_t port) {
    if (!transport().listensOn(port)) return endpoints.empty();
    return std::none_of(endpoints.begin(), endpoints.end(),
                        [port](const Endpoint& endpoint) { return endpoint.port == port || endpoint.port == 0; });
  });
}

void Dispatcher::Core::later(void (Core::*action)()) {
  m_task.post([alive = weak_from_this(), action] {
    if (const auto self = alive.lock()) ((*self).*action)();
  });
}

void Dispatcher::Core::flushOutbox() {
  // The emptied vector is kept for the next round, so that queueing a message seldom allocates.
  m_sending = std::exchange(m_outbox, std::move(m_spareOutbox));
  // What a message's outcome makes the library do may queue more, which wait for the next round.
  for (const Outgoing& message : m_sending) transmit(message);
  m_sending.clear();
  m_spareOutbox = std::move(m_sending);
}

// A response to a request that came over TCP goes back over TCP whatever the Via says: on the request's connection
// while that is open, else on a connection to the address and port that the library chose, the received address and the
// sent-by port (RFC 3261, 18.2.2). Any other message takes the path that the library chose.
Path Dispatcher::Core::pathFor(const Outgoing& message, const MessageView& view) {
  Path path = pathOf(message.descriptor);
  if (!view.isResponse()) return path;
  const auto connection = requestConnection(view, message.life);
  if (!connection) return path;
  path.protocol = Protocol::kTcp;
  path.connection = transport().isOpen(*connection) ? *connection : 0;
  return path;
}

void Dispatcher::Core::transmit(const Outgoing& message) {
  const std::string_view text = message.text.view();
  const MessageView view(text);
  const Path path = pathFor(message, view);
  if (m_observers.onMessage) m_observers.onMessage(Direction::kSent, path, text);

  const auto onOutcome = [this, link = message.link, descriptor = message.descriptor, path](bool sent) {
    if (sent && descriptor.trackPacket) report(link, FromDispatcher::kMessageSent, descriptor);
    if (sent || descriptor.protocol != kRecordProtocolTcp) return;
    if (m_observers.onTcpFailed) m_observers.onTcpFailed(path);
    report(link, FromDispatcher::kTcpFailed, descriptor);
  };
  // A response is compressed only for a peer that asked for it in its request (RFC 3486).
  const bool compress = message.compress && (!view.isResponse() || asksForCompression(view));
  const std::string_view bytes = compress ? m_compression.compress(text, path.protocol) : text;
  // Over UDP the outcome is told before the transport returns, so the transport need not keep a copy of it.
  if (path.protocol == Protocol::kUdp) {
    transport().send(path, bytes, message.id, std::ref(onOutcome));
    return;
  }
  noteSent(view, message, transport().send(path, bytes, message.id, onOutcome));
}

void Dispatcher::Core::report(LinkId to, FromDispatcher event, const SipMsgToDispatcher& descriptor) {
  std::string payload = profiles().spareText();
  payload.assign(asText(bytesOf(descriptor)));
  profiles().send(to,
                  {.id = static_cast<int8_t>(event), .payload = std::move(payload), .protocol = kDispatcherProtocol});
}

void Dispatcher::Core::onReceived(const Path& from, std::string_view bytes) {
  const std::string_view received = m_task.run([&] { return m_compression.decompress(bytes); });
  if (received.empty()) return;
  if (m_observers.onMessage) m_observers.onMessage(Direction::kReceived, from, received);

  // The payload is the application's identity, the text with its source added to a request's, the text's NUL and the
  // flag for an old security association, which the host never has. It is built once, in place.
  constexpr size_t kTrailerSize = 2;
  constexpr size_t kIdentitySize = sizeof(RZ_DISP_APP_IDENTITY);
  constexpr size_t kMostAdded = std::string_view(";received=").size() + kKelAddressTextSize;
  std::string payload = profiles().spareText();
  payload.reserve(kIdentitySize + received.size() + kMostAdded + kTrailerSize);
  payload.resize(kIdentitySize);
  if (MessageView(received).isResponse()) {
    payload.append(received);
  } else {
    appendWithReceived(payload, received, from.remote.address, m_sourceText);
  }
  const MessageView message(std::string_view(payload).substr(kIdentitySize));
  payload.append(kTrailerSize, '\0');
  const Endpoint* endpoint = m_routes.find(message, from.localPort);
  if (!endpoint) return;
  if (from.protocol == Protocol::kTcp && message.isResponse()) {
    noteAnswer(message, from.connection);
  } else if (from.protocol == Protocol::kTcp && message.method() != "ACK") {
    noteRequest(message, from.connection);
  }

  endpoint->identity.copy(payload.data(), kIdentitySize);
  profiles().send(endpoint->link, {.id = static_cast<int8_t>(FromDispatcher::kSipMessage),
                                   .payload = std::move(payload),
                                   .param1 = endpoint->notifierIndex,
                                   .protocol = kDispatcherProtocol});
}

void Dispatcher::Core::noteRequest(const MessageView& request, uint64_t connection) {
  awaitAnswer(m_requestConnections, request, connection, &Core::forgetRequest);
}

void Dispatcher::Core::awaitAnswer(ExpiringTable<std::string, uint64_t>& table, const MessageView& request,
                                   uint64_t connection, void (Core::*forget)(std::string_view)) {
  const std::string_view key = transactionKey(request, m_key);
  if (table.find(key)) return;
  ++m_awaitedOn[connection];
  Expiring<uint64_t>& entry = *(table[key] = std::make_unique<Expiring<uint64_t>>());
  entry.value = connection;
  entry.expiry.set(m_task.world(), kTransactionLife,
                   [this, forget, key = std::string(key)] { ((*this).*forget)(key); });
}

std::optional<uint64_t> Dispatcher::Core::requestConnection(const MessageView& response, std::optional<Millis> life) {
  if (m_requestConnections.size() == 0) return std::nullopt;
  const std::string_view key = transactionKey(response, m_key);
  const auto* request = m_requestConnections.find(key);
  if (!request) return std::nullopt;
  const uint64_t connection = (*request)->value;
  if (!life) return connection;
  // A provisional response shows that the request is still being worked on.
  if (response.status() < kFirstFinalStatus) {
    (*request)->expiry.set(m_task.world(), claimAfter(response),
                           [this, key = std::string(key)] { forgetRequest(key); });
  } else if (life->count() == 0) {
    forgetRequest(key);
  } else {
    (*request)->expiry.set(m_task.world(), *life, [this, key = std::string(key)] { forgetRequest(key); });
  }
  return connection;
}

void Dispatcher::Core::forgetRequest(std::string_view key) {
  const auto* request = m_requestConnections.find(key);
  if (!request) return;
  unclaim((*request)->value);
  m_requestConnections.erase(key);
}

void Dispatcher::Core::noteSent(const MessageView& message, const Outgoing& outgoing, uint64_t connection) {
  if (message.isResponse()) {
    if (confirmsDialog(message)) noteDialog(message, connection);
    return;
  }
  // A repeat and an ACK await nothing.
  if (outgoing.life && message.method() != "ACK") {
    awaitAnswer(m_ownRequests, message, connection, &Core::forgetOwnRequest);
  }
}

void Dispatcher::Core::noteAnswer(const MessageView& response, uint64_t connection) {
  if (confirmsDialog(response)) noteDialog(response, connection);
  if (m_ownRequests.size() == 0) return;
  const std::string_view key = transactionKey(response, m_key);
  const auto* request = m_ownRequests.find(key);
  if (!request) return;
  if (response.status() >= kFirstFinalStatus) return forgetOwnRequest(key);
  (*request)->expiry.set(m_task.world(), claimAfter(response),
                         [this, key = std::string(key)] { forgetOwnRequest(key); });
}

void Dispatcher::Core::forgetOwnRequest(std::string_view key) {
  const auto* request = m_ownRequests.find(key);
  if (!request) return;
  unclaim((*request)->value);
  m_ownRequests.erase(key);
}

void Dispatcher::Core::unclaim(uint64_t connection) {
  const auto awaited = m_awaitedOn.find(connection);
  if (awaited != m_awaitedOn.end() && --awaited->second == 0) m_awaitedOn.erase(awaited);
}

void Dispatcher::Core::noteDialog(const MessageView& response, uint64_t connection) {
  const std::string_view callId = response.header("Call-ID");
  // A Call-ID that is no longer bound belongs to a dialog that has already ended.
  if (!m_routes.isBound(callId) || m_dialogConnections.contains(callId)) return;
  m_dialogConnections[std::string(callId)] = connection;
  ++m_dialogsOn[connection];
}

void Dispatcher::Core::forgetDialog(std::string_view callId) {
  const uint64_t* connection = m_dialogConnections.find(callId);
  if (!connection) return;
  const auto carried = m_dialogsOn.find(*connection);
  if (carried != m_dialogsOn.end() && --carried->second == 0) m_dialogsOn.erase(carried);
  m_dialogConnections.erase(callId);
}

void Dispatcher::Core::forgetDialogs() {
  m_dialogConnections = {};
  m_dialogsOn.clear();
}

Transport::Claim Dispatcher::Core::claimOn(uint64_t connection) const {
  if (m_dialogsOn.contains(connection) || m_flows.contains(connection)) return Transport::Claim::kDialog;
  if (m_awaitedOn.contains(connection)) return Transport::Claim::kAwaitedAnswer;
  return Transport::Claim::kNone;
}

Dispatcher::Dispatcher(Task& task) : m_core(std::make_shared<Core>(task)) {}

Dispatcher::~Dispatcher() { m_core->task().stop(); }

Dispatcher::Observers& Dispatcher::observers() { return m_core->observers(); }

void Dispatcher::tell(const IpcMessage& message) {
  const auto& endpoints = m_core->routes().endpoints();
  if (!endpoints.empty()) m_core->profiles().send(endpoints.front().link, message);
}

size_t Dispatcher::endpointCount() const { return m_core->routes().endpoints().size(); }

size_t Dispatcher::boundCallIds() const { return m_core->routes().boundCallIds(); }

size_t Dispatcher::storedMessages() const { return m_core->storedMessages(); }

size_t Dispatcher::awaitedRequests() const { return m_core->awaitedRequests(); }

size_t Dispatcher::inboundConnections() const { return m_core->inboundConnections(); }

size_t Dispatcher::connections() const { return m_core->connections(); }

}  // namespace vesk::host
