#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::test {

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view content);

// The path of a published test vector, or nothing when VESK_CONFORMANCE_DIR is unset.
std::optional<std::string> conformancePath(const std::string& name);

// A fresh directory that is removed with all it holds.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace vesk::test
