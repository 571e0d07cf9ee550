// The traffic set of tests/hl7/traffic: realistic messages, one segment a line.
#ifndef HL7XML_TESTS_HL7_TRAFFIC_FILES_H_
#define HL7XML_TESTS_HL7_TRAFFIC_FILES_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hl7/value_census.h"

namespace hl7_test {

inline const std::filesystem::path& TrafficDirectory() {
  static const std::filesystem::path directory = HL7XML_TRAFFIC_DIR;
  return directory;
}

// The file's message with segmentEnd after every line, empty lines left out.
inline std::string TrafficMessage(const std::string& file, const std::string& segmentEnd = "\r") {
  std::ifstream in(TrafficDirectory() / file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string message;
  for (const std::string& line : SplitAt(text.str(), '\n')) {
    if (!line.empty()) message += line + segmentEnd;
  }
  return message;
}

// The file names, sorted.
inline std::vector<std::string> TrafficFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(TrafficDirectory())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace hl7_test

#endif  // HL7XML_TESTS_HL7_TRAFFIC_FILES_H_
