#pragma once

#include <string>
#include <vector>

#include "host/dispatcher/Transport.h"

namespace vesk::test {

// The command line of a SIPp that runs `calls` calls on a loopback port and ends by itself, with status 0 when all of
// them succeeded. `rest` names the scenario and, for a client, the address to call.
inline std::vector<std::string> sipp(host::Protocol protocol, uint16_t port, int calls, std::vector<std::string> rest,
                                     const std::string& ip = "127.0.0.1") {
  rest.insert(rest.begin(),
              {"sipp", "-nostdin", "-i", ip, "-p", std::to_string(port), "-m", std::to_string(calls), "-t",
               protocol == host::Protocol::kTcp ? "t1" : "u1", "-timeout", "90s", "-timeout_error"});
  return rest;
}

}  // namespace vesk::test
