/*
 * Plays the far end of a SIP flow with real message text over the simulated wire. The callback of
 * the transport queues what arrives in m_inbox, and next(), drain() and the expectations built on
 * them take it out while virtual time runs. Replies and requests are put together by compose(),
 * where the lines of a test replace the peer's own, and leave through sendAlong(), which lets the
 * world settle.
 */
#include "tests/support/Peer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/dispatcher/MessageView.h"
#include "sip/inc/syntax/HeaderNames.h"
#include "sip/inc/syntax/HeaderText.h"

namespace vesk::test {
namespace {

using host::Millis;
using Lines = std::vector<std::string>;

constexpr int kTrying = 100;

// Compares only the part before the colon. A text without a colon is taken whole, so the bare
// names in Extras::without work as well as full lines.
bool holdsName(const Lines& lines, std::string_view line) {
  const auto nameOf = [](std::string_view text) { return text.substr(0, text.find(':')); };
  return std::any_of(lines.begin(), lines.end(),
                     [&](auto& other) { return sameHeaderName(nameOf(other), nameOf(line)); });
}

std::string compose(const std::string& startLine, Lines own, const Extras& extras) {
  if (!extras.body.empty()) own.push_back("Content-Type: application/sdp");
  own.push_back("Content-Length: " + std::to_string(extras.body.size()));
  // Runs after Content-Length was added, so a test can also replace or drop that. One Via in
  // extras.headers displaces all the peer's own Via lines.
  std::erase_if(own, [&](auto& line) { return holdsName(extras.headers, line) || holdsName(extras.without, line); });

  std::string text = startLine + "\r\n";
  for (const auto& line : own) text += line + "\r\n";
  for (const auto& line : extras.headers) text += line + "\r\n";
  return text + "\r\n" + extras.body;
}

std::string composeRequestText(const std::string& method, const std::string& target, Lines lines,
                               const Extras& extras) {
  lines.push_back("Max-Forwards: 70");
  return compose(method + " " + (extras.requestUri.empty() ? target : extras.requestUri) + " SIP/2.0", lines, extras);
}

std::string reasonFor(int status) { return status < 200 ? "Progress" : status < 300 ? "OK" : "Refused"; }

}  // namespace

Peer::Peer(host::World& world, const host::Address& own, const host::Address& phone)
    : m_world(world),
      m_own(own),
      m_phone(phone),
      m_transport(world.wire(), own.address, [this](const host::Path& from, std::string_view text) {
        m_inbox.push_back({std::string(text), from, m_world.now()});
      }) {
  EXPECT_TRUE(m_transport.listen(own.port)) << host::toString(own);
}

std::string Peer::uri() const { return "sip:bob@ims.example.com"; }

std::string Peer::contact() const { return "sip:bob@" + host::toString(m_own); }

void Peer::vanish() {
  m_transport.closePorts([](uint16_t) { return true; });
  closeConnections();
}

// Sending from the port opens it again, and a bare line end is no SIP message to react to.
void Peer::listenOnUdp() { m_transport.send({host::Protocol::kUdp, m_phone, m_own.port}, "\r\n"); }

void Peer::closeConnections() {
  m_transport.closeConnections();
  m_world.settle();
}

SipText Peer::next(Millis limit) {
  if (!m_world.runUntil([this] { return !m_inbox.empty(); }, limit)) return {};
  SipText message = std::move(m_inbox.front());
  m_inbox.pop_front();
  return message;
}

SipText Peer::expect(std::string_view method, Millis limit) {
  SipText message = next(limit);
  EXPECT_EQ(message.method(), method) << message;
  return message;
}

SipText Peer::expect(int status, Millis limit) {
  SipText message = next(limit);
  EXPECT_EQ(message.status(), status) << message;
  return message;
}

// The limit starts anew for each message: with 10 s, a 100 after 9 s and the wanted status after
// 18 s still pass.
SipText Peer::expectAfterTrying(int status, Millis limit) {
  SipText message = next(limit);
  while (message.status() == kTrying) message = next(limit);
  EXPECT_EQ(message.status(), status) << message;
  return message;
}

void Peer::expectSilence(Millis duration) {
  for (const SipText& message : drain(duration)) ADD_FAILURE() << "unexpected:" << message;
}

// Messages that waited before the call are taken too, so expectSilence() also fails on older ones.
std::vector<SipText> Peer::drain(Millis duration) {
  m_world.runFor(duration);
  std::vector<SipText> messages(m_inbox.begin(), m_inbox.end());
  m_inbox.clear();
  return messages;
}

SipText Peer::send(std::string text) { return sendAlong({m_protocol, m_phone, m_own.port}, std::move(text)); }

SipText Peer::repeat(const SipText& message) { return sendAlong(message.path, message.text); }

SipText Peer::sendAlong(const host::Path& path, std::string text) {
  SipText message{std::move(text), path, m_world.now()};
  m_transport.send(path, message.text);
  m_world.settle();
  return message;
}

SipText Peer::reply(const SipText& request, int status, const Extras& extras) {
  Lines lines;
  for (const auto via : host::MessageView(request.text).headers("Via")) lines.push_back("Via: " + std::string(via));
  // A 180 to a request whose To has no tag gets ";tag=bob-tag" by default, while a 100, or a reply
  // to a request that has a tag, keeps the To unchanged.
  const bool addsTag = request.toTag().empty() && status != kTrying && !extras.toTag.empty();
  lines.push_back("From: " + request.header("From"));
  lines.push_back("To: " + request.header("To") + (addsTag ? ";tag=" + extras.toTag : ""));
  lines.push_back("Call-ID: " + request.callId());
  lines.push_back("CSeq: " + request.header("CSeq"));
  // Covers 101 to 299, the responses that can set up a dialog and need a target for it.
  if (status > kTrying && status < 300) lines.push_back("Contact: <" + contact() + ">");
  return sendAlong(request.path, compose("SIP/2.0 " + std::to_string(status) + " " + reasonFor(status), lines, extras));
}

std::string Peer::newVia() {
  const std::string protocol = m_protocol == host::Protocol::kTcp ? "TCP" : "UDP";
  // The prefix z9hG4bK marks a branch as unique by RFC 3261, and the serial number makes it so
  // within this peer.
  return "Via: SIP/2.0/" + protocol + " " + host::toString(m_own) + ";branch=z9hG4bK-peer-" +
         std::to_string(++m_serial);
}

std::string Peer::composeRequest(const std::string& method, const Extras& extras) {
  // newVia() raises m_serial as well. The first request of a fresh peer has the tag bob-1, a
  // Call-ID with call-1, branch number 2 and CSeq 101.
  const std::string serial = std::to_string(++m_serial);
  return composeRequestText(method, "sip:alice@" + host::toString(m_phone),
                            {newVia(), "From: <" + uri() + ">;tag=bob-" + serial, "To: <sip:alice@ims.example.com>",
                             "Call-ID: call-" + serial + "@" + host::toString(m_own.address),
                             "CSeq: " + std::to_string(++m_cseq) + " " + method, "Contact: <" + contact() + ">"},
                            extras);
}

SipText Peer::request(const std::string& method, const Extras& extras) { return send(composeRequest(method, extras)); }

SipText Peer::sendRequest(const std::string& method, const std::string& target, Lines lines, const Extras& extras) {
  return send(composeRequestText(method, target, std::move(lines), extras));
}

// CANCEL, and the ACK of a failure, are matched to the INVITE by its Via, request URI and CSeq
// number, so these are repeated: 101 INVITE gives 101 CANCEL.
SipText Peer::sendInTransaction(const std::string& method, const SipText& invite, const std::string& to,
                                const Extras& extras) {
  return sendRequest(method, invite.requestUri(),
                     {"Via: " + invite.header("Via"), "From: " + invite.header("From"), "To: " + to,
                      "Call-ID: " + invite.callId(), "CSeq: " + std::to_string(invite.cseq()) + " " + method},
                     extras);
}

SipText Peer::cancel(const SipText& invite) { return sendInTransaction("CANCEL", invite, invite.header("To"), {}); }

SipText Peer::ack(const SipText& invite, const SipText& finalResponse, const Extras& extras) {
  // The fresh Via goes in through the headers, where compose() lets it displace the one copied
  // from the INVITE.
  Extras all = extras;
  // The ACK of a 2xx is a transaction of its own (RFC 3261, 13.2.2.4).
  if (finalResponse.status() < 300) all.headers.insert(all.headers.begin(), newVia());
  return sendInTransaction("ACK", invite, finalResponse.header("To"), all);
}

SipText Peer::requestInDialog(const SipText& request, const SipText& response, const std::string& method,
                              const Extras& extras) {
  const auto via = readVia(host::MessageView(request.text).header("Via"));
  // The Via tells who sent the request. If the peer did, the phone's Contact is in the response
  // and From and To stay as they were; otherwise the Contact is in the request and the two change
  // places.
  const bool ours = via && via->sentBy == host::toString(m_own);
  const std::string target(uriOf((ours ? response : request).header("Contact")));
  // Without a usable Contact the request names the phone's own address as its target.
  return sendRequest(method, target.empty() ? "sip:alice@" + host::toString(m_phone) : target,
                     {newVia(), "From: " + response.header(ours ? "From" : "To"),
                      "To: " + response.header(ours ? "To" : "From"), "Call-ID: " + request.callId(),
                      "CSeq: " + std::to_string(++m_cseq) + " " + method, "Contact: <" + contact() + ">"},
                     extras);
}

}  // namespace vesk::test
