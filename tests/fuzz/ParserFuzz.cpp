// Parses any bytes as a message, takes its body apart, and writes it back as a response. Whatever came in, the response
// has one line for each header and no other line break.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipParser.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Each header goes through the setter that decodes it once more.
void echoHeaders(SipConnection& from, SipConnection& to) {
  for (const auto& header : from.headerStore().headers()) {
    to.rzSipSetHeader(header.name().text().data(), "placeholder");
    to.rzSipSetHeader(header.name().text().data(), from.headerStore().join(header).c_str());
  }
}

void checkLines(SipConnection& response) {
  response.rzSipGenerateTagValue();
  if (response.rzSipBuildFinalmessage() == 0) return;

  const std::string_view text = response.messageText();
  const auto lines = static_cast<std::ptrdiff_t>(response.headerStore().size() + !response.hasHeader("l") + 2);
  require(std::count(text.begin(), text.end(), '\r') == lines);
  require(std::count(text.begin(), text.end(), '\n') == lines);
  require(text.find('\0') == text.npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > UINT16_MAX) return 0;
  vesk::host::VirtualWorld world;
  vesk::host::Task task(world);
  task.start();
  const vesk::host::Task::Scope scope(task);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  require(vesk::maskCredentials(text).size() == size);

  for (const int isFragment : {0, 1}) {
    SipConnection message(kServerSideConnection, kServerTransaction);
    SipParser::ParseAndInitializeSipConn(&message, text.data(), static_cast<unsigned short>(size), isFragment);
    message.GetNumMultipartHeaders();
    message.rzSipInitRecordRouteHeader();
    __free(message.rzSipRearrangeRecordRoute(message.joinedHeader("Record-Route").c_str()));

    SipConnection echo(kServerSideConnection, kServerTransaction);
    echoHeaders(message, echo);
    checkLines(echo);
    checkLines(message);
  }
  return 0;
}
