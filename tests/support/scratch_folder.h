#pragma once
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes; unique, so test processes running side by
// side never share one. `prefix` names it for whoever finds one left over.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "tovali-test") {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(name.data()))
      throw std::system_error(errno, std::generic_category(),
                              "cannot make a scratch folder " + name);
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
