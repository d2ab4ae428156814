// Two phones in one process, and a ladder diagram of what passes between them.

#include <algorithm>
#include <cstdio>

#include "examples/ua/Answerer.h"
#include "examples/ua/Commands.h"
#include "host/dispatcher/MessageView.h"

namespace ua {
namespace {

constexpr size_t kWidth = 40;

// "INVITE (SDP)" or "200 OK (PRACK)".
std::string labelOf(const vesk::host::MessageView& message) {
  const std::string sdp = message.header("Content-Type") == "application/sdp" ? " + SDP" : "";
  if (!message.isResponse()) return std::string(message.method()) + sdp;

  // Without a space, find gives npos, npos + 1 wraps to 0 and the text stays whole. "SIP/2.0 200
  // OK" gives "200 OK", and the CSeq "2 PRACK" gives "PRACK".
  const auto afterFirstWord = [](std::string_view text) { return std::string(text.substr(text.find(' ') + 1)); };
  return afterFirstWord(message.startLine()) + " (" + afterFirstWord(message.header("CSeq")) + ")" + sdp;
}

void drawArrow(std::string_view text, bool pointsRight) {
  std::string arrow = "--- " + labelOf(vesk::host::MessageView(text)) + " ";
  // The label "INVITE + SDP" makes 17 characters, which dashes fill up to 40. A label too long for
  // that still gets one more dash, for the head to replace.
  arrow.resize(std::max(kWidth, arrow.size() + 1), '-');
  (pointsRight ? arrow.back() : arrow.front()) = pointsRight ? '>' : '<';
  std::printf("  |%s|\n", arrow.c_str());
}

void drawGap() { std::printf("  |%s|\n", std::string(kWidth, ' ').c_str()); }

// Quiet, so that the phones' own lines stay out of the diagram. The fields that are not named keep
// their defaults.
Settings phoneFor(const char* id, const Settings& given) {
  return {.id = id, .tcp = given.tcp, .sigcomp = given.sigcomp, .trace = given.trace, .quiet = true};
}

}  // namespace

void runDemo(vesk::host::World& world, const Settings& settings) {
  Phone alice(world, phoneFor("sip:alice@example.com", settings));
  Phone bob(world, phoneFor("sip:bob@example.com", settings));
  // Declared after bob, so that it is destroyed first: its destructor still uses bob's task and
  // processor.
  const Answerer bobsAnswers(bob, true);
  const std::string uri = "sip:bob@" + bob.address();

  const bool draws = !settings.quiet;
  if (draws) {
    std::printf("%-*sbob\n", static_cast<int>(kWidth) + 2, "alice");
    // Each phone draws only what it sends, so a message is not drawn again where it arrives.
    alice.onSent = [](std::string_view text) { drawArrow(text, true); };
    bob.onSent = [](std::string_view text) { drawArrow(text, false); };
  }

  const vesk::host::Task::Scope scope(alice.task());
  askForOptions(alice, uri);
  if (draws) drawGap();
  sendMessage(alice, uri, "Hello, Bob");
  if (draws) drawGap();
  placeCall(alice, uri, settings.hold);
  // placeCall throws for what alice sees; this checks bob's side.
  if (bobsAnswers.endedCalls() != 1 || bobsAnswers.failedCalls() != 0) throw Failure("the call has not ended well");
}

}  // namespace ua
