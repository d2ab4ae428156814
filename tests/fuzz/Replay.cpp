// Runs a fuzz target once over every file of a corpus, without libFuzzer.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::fprintf(stderr, "%s\n", entry.path().c_str());
    const std::string text = vesk::test::readFile(entry.path());
    // A block of exactly the input's size, so that the sanitizer sees a read past its end.
    const std::vector<uint8_t> input(text.begin(), text.end());
    const uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(input.empty() ? &nothing : input.data(), input.size());
  }
}
