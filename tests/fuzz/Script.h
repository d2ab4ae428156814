#pragma once

// The input of a fuzzer that drives a live phone: steps separated by form feeds, each a letter and its argument. The
// letters that play the network are the same for every such fuzzer:
//
//   U text   bob sends a datagram       W digits   that many milliseconds pass
//   T text   bob sends bytes over TCP   H          bob closes his TCP connections
//
// In a text, $v, $f, $t, $c and $q stand for the Via, From, To, Call-ID and CSeq of the phone's latest request, and $V,
// $F, $T, $C and $Q for those of its latest response. So a mutated message still belongs to its transaction or dialog.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/BoundedCopy.h"
#include "base/Text.h"
#include "sip/inc/syntax/HeaderText.h"
#include "tests/support/Peer.h"

namespace vesk::test {

class Script {
 public:
  using PhoneStep = std::function<void(char letter, std::string_view argument)>;

  Script(host::World& world, Peer& bob) : m_world(world), m_bob(bob) {
    // A fixture's failed expectation is a finding.
    GTEST_FLAG_SET(break_on_failure, true);
  }

  void play(std::span<const uint8_t> input, const PhoneStep& phoneStep) {
    size_t steps = 0;
    for (const std::string_view step : splitRaw(asText(input), '\f', Shield::kNothing)) {
      if (step.empty() || ++steps > kMostSteps) continue;
      if (!networkStep(step.front(), step.substr(1))) phoneStep(step.front(), step.substr(1));
      for (SipText& message : m_bob.drain()) (message.status() ? m_response : m_request) = std::move(message);
    }
  }

  static uint16_t number(std::string_view argument) {
    return readDecimalSaturating<uint16_t>(leadingDigits(argument)).value_or(0);
  }

 private:
  static constexpr size_t kMostSteps = 48;

  bool networkStep(char letter, std::string_view argument) {
    if (letter == 'U' || letter == 'T') {
      m_bob.use(letter == 'U' ? host::Protocol::kUdp : host::Protocol::kTcp);
      m_bob.send(expand(argument));
    } else if (letter == 'W') {
      m_world.runFor(host::Millis(number(argument)));
    } else if (letter == 'H') {
      m_bob.closeConnections();
    } else {
      return false;
    }
    return true;
  }

  std::string expand(std::string_view text) const {
    constexpr std::string_view kLetters = "vftcqVFTCQ";
    constexpr std::string_view kNames[] = {"Via", "From", "To", "Call-ID", "CSeq"};
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
      const size_t index = text[i] == '$' && i + 1 < text.size() ? kLetters.find(text[i + 1]) : kLetters.npos;
      if (index == kLetters.npos) {
        result += text[i];
      } else {
        result += (index < std::size(kNames) ? m_request : m_response).header(kNames[index % std::size(kNames)]);
        ++i;
      }
    }
    return result;
  }

  host::World& m_world;
  Peer& m_bob;
  SipText m_request;
  SipText m_response;
};

}  // namespace vesk::test
