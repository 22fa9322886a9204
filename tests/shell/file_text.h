#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/file_bytes.h"

namespace shell_test {

using test_support::read_text;

// The file's bytes once another thread has written it, or empty when nothing
// came within `limit`. Settings files are replaced whole, so a text that shows
// up is the complete one.
inline std::string wait_for_file_text(const std::filesystem::path& file,
                                      std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string text = read_text(file);
    if (!text.empty() || std::chrono::steady_clock::now() >= give_up) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace shell_test
