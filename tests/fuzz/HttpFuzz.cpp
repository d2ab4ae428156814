// The input is what a server says, in pieces that are separated by "|". Every challenge is answered.

#include "base/BoundedCopy.h"
#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"
#include "sip/inc/syntax/HeaderText.h"
#include "tests/http/Results.h"
#include "tests/http/ScriptedServer.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::VirtualWorld world;
  host::Task task(world);
  const host::Task::Scope scope(task);
  task.device().trustedCertificates = "/dev/null";  // loading the system's would take most of the time
  task.start();
  world.wire().addName("a", "192.0.2.10");
  test::ScriptedServer server(world, "192.0.2.10", 80);

  test::Results results;
  results.then = [&](HttpConnection& connection) {
    if (results.statuses.size() % 2 == 0) return connection.SetLMAuthResponse("user", "password", "other");
    connection.SetAuthResponse("user", "password", nullptr);
  };
  HttpConnection http("a", 256, kHttpPlain);
  http.SetListener(&results);
  http.InitRequest("GET", "/a/b?c");
  http.Send();

  for (const std::string_view piece : splitRaw(asText({data, size}), '|', Shield::kNothing)) {
    // Nothing that the server has said may add a line to a request.
    const std::string sent = server.take(host::Millis(1000)).text;
    if (sent.find("\nInjected") != std::string::npos) __builtin_trap();
    piece.empty() ? server.hangUp() : server.say(piece);
  }
  return 0;
}
