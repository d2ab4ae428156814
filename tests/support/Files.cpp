/*
 * Reads and writes whole files in binary mode, finds test vectors through the environment and
 * manages a temporary directory.
 */
#include "tests/support/Files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vesk::test {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

std::optional<std::string> conformancePath(const std::string& name) {
  const char* directory = std::getenv("VESK_CONFORMANCE_DIR");
  // A variable that is set but empty counts as unset.
  if (!directory || !*directory) return std::nullopt;
  return std::string(directory) + "/" + name;
}

TemporaryDirectory::TemporaryDirectory() : m_path(std::filesystem::temp_directory_path() / "vesk-XXXXXX") {
  // mkdtemp() replaces the X characters in m_path itself, so path() gives the real name.
  if (!mkdtemp(m_path.data())) std::abort();
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace vesk::test
