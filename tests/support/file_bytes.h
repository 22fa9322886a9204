#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
