/*
 * Lets tests fill, parse and read back SIP messages on a started library. The constructor starts
 * the task of the host fixture, and the static helpers then make outgoing requests or server-side
 * messages, run text through the parser, and read back the built text or the values of one header.
 * A change to the sip part of the configuration needs a reload after it.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipParser.h"
#include "tests/support/HostTest.h"

namespace vesk::test {

// A running library, and messages that are filled and read but never sent.
class MessageTest : public HostTest {
 protected:
  using Message = std::unique_ptr<SipConnection>;

  MessageTest() { task.start(); }

  static Message newRequest(const char* method = "MESSAGE") {
    Message request = make<SipConnection>(kRequestSender, kClientTransaction);
    request->rzSipSetMethodName(method);
    request->rzSipSetReqURI("sip:bob@example.com");
    return request;
  }

  // One that receives a request and builds the response.
  static Message newIncoming() { return make<SipConnection>(kServerSideConnection, kServerTransaction); }

  // The length handed to the parser counts the terminating null, hence the size plus one. It is
  // narrowed to an unsigned short, so a text has to stay below 65535 characters.
  static int parse(SipConnection& message, const std::string& text, bool isFragment = false) {
    return SipParser::ParseAndInitializeSipConn(&message, text.c_str(), static_cast<unsigned short>(text.size() + 1),
                                                isFragment);
  }

  // The headers are given without a line break at the end: the helper adds that of the last one
  // and the empty line. A failed parse is recorded as a test failure, but the message is returned
  // all the same.
  static Message received(const std::string& headers, const std::string& body = "") {
    Message request = newIncoming();
    EXPECT_EQ(parse(*request, "INVITE sip:a@b SIP/2.0\r\n" + headers + "\r\n\r\n" + body), 0);
    return request;
  }

  static std::string textOf(SipConnection& message) {
    message.rzSipBuildFinalmessage();
    return std::string(message.messageText());
  }

  static std::vector<std::string> valuesOf(const SipConnection& message, const char* name) {
    const auto values = message.headerValues(name);
    return {values.begin(), values.end()};
  }

  host::Configuration& config() { return task.device().config; }
  // For a change of config().sip.
  static void reloadConfig() { MirelConfig_SO::Instance()->Init(); }
};

}  // namespace vesk::test
