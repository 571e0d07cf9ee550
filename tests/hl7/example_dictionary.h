// A small dictionary and message for the converter's tests, and a scratch directory to put
// dictionary files in.
#ifndef HL7XML_TESTS_HL7_EXAMPLE_DICTIONARY_H_
#define HL7XML_TESTS_HL7_EXAMPLE_DICTIONARY_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace hl7 {

// ADT_A01 is MSH and PID; MSH.9 is the composite MSG, PID.3 the composite CX; all else ST.
inline const char kExampleDictionary[] =
    "ADT_A01 (MSH,PID)\n"
    "MSH (MSH.1,MSH.2,MSH.3,MSH.4,MSH.5,MSH.6,MSH.7,MSH.8,MSH.9)\n"
    "MSH.1 %ST\n"
    "MSH.2 %ST\n"
    "MSH.3 %ST\n"
    "MSH.4 %ST\n"
    "MSH.5 %ST\n"
    "MSH.6 %ST\n"
    "MSH.7 %ST\n"
    "MSH.8 %ST\n"
    "MSH.9 %MSG\n"
    "%MSG (MSG.1,MSG.2)\n"
    "MSG.1 %ST\n"
    "MSG.2 %ST\n"
    "PID (PID.1,PID.2,PID.3)\n"
    "PID.1 %ST\n"
    "PID.2 %ST\n"
    "PID.3 %CX\n"
    "%CX (CX.1,CX.2)\n"
    "CX.1 %ST\n"
    "CX.2 %ST\n"
    "%ST (#PCDATA)\n";

// The example message: its MSH.3 to MSH.8 and PID.2 are empty.
inline const char kExampleMessage[] = "MSH|^~\\&|||||||ADT^A01\rPID|1||X^Y\r";

inline const char kExampleDocument[] =
    "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
    "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9></MSH><PID><PID.1>1</PID.1>"
    "<PID.3><CX.1>X</CX.1><CX.2>Y</CX.2></PID.3></PID></ADT_A01>";

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("hl7xml-converter-" + std::to_string(random()) + "-" + std::to_string(random()));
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
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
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

}  // namespace hl7

#endif  // HL7XML_TESTS_HL7_EXAMPLE_DICTIONARY_H_
