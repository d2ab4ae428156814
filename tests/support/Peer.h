#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tests/support/SipText.h"

namespace vesk::test {

// What a test adds to the message that a peer would write by itself.
struct Extras {
  // Whole lines without their end. They take the place of the peer's own lines of the same name.
  std::vector<std::string> headers;
  // Its Content-Type is application/sdp unless `headers` has one.
  std::string body;
  // For a response to a request without a To tag. Another tag is another fork.
  std::string toTag = "bob-tag";
  // Names of the peer's own headers to leave out.
  std::vector<std::string> without;
  std::string requestUri;
};

// The far end of a flow: a phone's proxy and the user agent behind it, doing only what the test says. Sending lets the
// world settle, so the phone has reacted when the call returns.
class Peer {
 public:
  Peer(host::World& world, const host::Address& own, const host::Address& phone);

  // "sip:bob@ims.example.com", and "sip:bob@" with the peer's own address.
  std::string uri() const;
  std::string contact() const;
  const host::Address& address() const { return m_own; }

  // How requests go from now on. A response goes back the way that its request came.
  void use(host::Protocol protocol) { m_protocol = protocol; }

  // Stops listening, on both protocols, and closes the connections. listenOnUdp() is the way back.
  void vanish();
  void listenOnUdp();
  void closeConnections();

  // The next message, for which time may pass; the test fails unless it is this request or response.
  SipText expect(std::string_view method, host::Millis limit = kPatience);
  SipText expect(int status, host::Millis limit = kPatience);

  // The same, passing over 100 responses.
  SipText expectAfterTrying(int status, host::Millis limit = kPatience);

  // Lets `duration` pass; the test fails if a message waits afterwards.
  void expectSilence(host::Millis duration = host::Millis(0));

  // The next message whatever it is; empty when none comes in time.
  SipText next(host::Millis limit = kPatience);

  // Lets `duration` pass and takes all the messages that wait then.
  std::vector<SipText> drain(host::Millis duration = host::Millis(0));

  // These give the message that they sent.
  SipText send(std::string text);
  SipText repeat(const SipText& message);
  SipText reply(const SipText& request, int status, const Extras& extras = {});
  SipText request(const std::string& method, const Extras& extras = {});
  SipText cancel(const SipText& invite);
  SipText ack(const SipText& invite, const SipText& finalResponse, const Extras& extras = {});

  // A request in the dialog that a request and its response made, whichever side sent them.
  SipText requestInDialog(const SipText& request, const SipText& response, const std::string& method,
                          const Extras& extras = {});

  // The text that request() would send.
  std::string composeRequest(const std::string& method, const Extras& extras = {});

 private:
  static constexpr host::Millis kPatience{10'000};

  std::string newVia();
  SipText sendAlong(const host::Path& path, std::string text);
  SipText sendRequest(const std::string& method, const std::string& target, std::vector<std::string> lines,
                      const Extras& extras);
  SipText sendInTransaction(const std::string& method, const SipText& invite, const std::string& to,
                            const Extras& extras);

  host::World& m_world;
  host::Address m_own;
  host::Address m_phone;
  host::Protocol m_protocol = host::Protocol::kUdp;
  std::deque<SipText> m_inbox;
  host::Transport m_transport;
  unsigned m_serial = 0;
  uint32_t m_cseq = 100;
};

}  // namespace vesk::test
