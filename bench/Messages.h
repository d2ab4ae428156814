#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace vesk::bench {

// The text of messages/NAME.sip.
inline std::string message(const std::string& name) {
  std::ifstream file(VESK_BENCH_MESSAGES "/" + name + ".sip", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace vesk::bench
