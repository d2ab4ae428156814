#pragma once

#include <memory>
#include <string>
#include <utility>

#include "host/kel/World.h"
#include "tests/support/SipText.h"

namespace vesk::test {

// A TCP server that keeps what it is sent and says what the test tells it to, on its latest connection.
class ScriptedServer {
 public:
  ScriptedServer(host::World& world, const std::string& ip, uint16_t port)
      : m_world(world),
        m_listener(world.wire().listen(host::makeAddress(ip, port), [this](std::unique_ptr<host::Stream> stream) {
          m_stream = std::move(stream);
          ++m_connections;
          m_stream->start({.onData = [this](std::string_view bytes) { m_received += bytes; }, .onClosed = [] {}});
        })) {}

  // All that has arrived since the last call, after `wait`. An HTTP request reads like a SIP one.
  SipText take(host::Millis wait = host::Millis(0)) {
    m_world.runFor(wait);
    return {std::exchange(m_received, {})};
  }

  void say(std::string_view bytes) {
    m_world.settle();
    if (m_stream) m_stream->send(bytes);
    m_world.settle();
  }

  // Takes the waiting request and answers it without a body.
  SipText answer(int status, const std::string& headerLines = "") {
    SipText request = take();
    say("HTTP/1.1 " + std::to_string(status) + " Reason\r\n" + headerLines + "Content-Length: 0\r\n\r\n");
    return request;
  }

  // How many connections it has accepted.
  int connections() const { return m_connections; }

  void hangUp() {
    m_stream.reset();
    m_world.settle();
  }

 private:
  host::World& m_world;
  std::unique_ptr<host::Listener> m_listener;
  std::unique_ptr<host::Stream> m_stream;
  std::string m_received;
  int m_connections = 0;
};

}  // namespace vesk::test
