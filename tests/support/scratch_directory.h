// Files and folders of the tests: a file written as given, a scratch directory removed with
// everything in it, and a current directory for a scope.
#ifndef HL7XML_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
#define HL7XML_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace hl7xml_test {

// Writes bytes, unchanged, into the named file of the folder; returns the file's path.
inline std::string WrittenFile(const std::filesystem::path& folder, const std::string& name,
                               const std::string& bytes) {
  const std::filesystem::path file = folder / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("hl7xml-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes text into the named file, bytes unchanged.
  std::string write(const std::string& name, const std::string& text) const {
    return WrittenFile(path_, name, text);
  }

 private:
  std::filesystem::path path_;
};

// Makes a directory the current one for its lifetime.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~CurrentDirectory() { std::filesystem::current_path(previous_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace hl7xml_test

#endif  // HL7XML_TESTS_SUPPORT_SCRATCH_DIRECTORY_H_
