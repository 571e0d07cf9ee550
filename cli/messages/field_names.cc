// Reading a dictionary and its names file: lines of a name, a blank and the rest.
#include "messages/field_names.h"

#include <filesystem>
#include <fstream>

#include "hl7_convert.h"

namespace hl7xml_cli {
namespace {

// The entries of a file of "NAME rest" lines; false when it cannot be opened.
bool ReadEntries(const std::string& file, std::map<std::string, std::string>& entries) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode keeps the CR of CRLF line ends, which would otherwise end up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t blank = line.find(' ');
    // Only the first blank divides the line, so the rest may hold more. Lines without a blank are
    // skipped, and the first of several equal names wins.
    if (blank != std::string::npos) entries.emplace(line.substr(0, blank), line.substr(blank + 1));
  }
  return true;
}

std::string NamesFileOf(const std::string& dictionaryFile) {
  // hl7v2xml.dat becomes hl7v2xml.names in the same directory.
  return std::filesystem::path(dictionaryFile).replace_extension(".names").string();
}

}  // namespace

FieldNames::FieldNames(const std::string& er7, const std::string& directory) {
  const hl7::DictionaryChoice dictionary = hl7::dictionaryFor(er7, directory);
  version_ = dictionary.version;
  if (!ReadEntries(dictionary.file, models_)) {
    problem_ = directory.empty()
                   ? "no dictionary: no hl7v2xml.dat in " + hl7::dictionaryPlacesLookedIn()
                   : dictionary.file + ": no dictionary";
  } else if (!ReadEntries(NamesFileOf(dictionary.file), names_)) {
    problem_ = NamesFileOf(dictionary.file) + ": no names file beside the dictionary";
  }
}

std::string FieldNames::name(const std::string& entry) const {
  const auto found = names_.find(entry);
  return found != names_.end() ? found->second : std::string();
}

std::string FieldNames::type(const std::string& entry) const {
  const auto found = models_.find(entry);
  if (found == models_.end() || found->second.empty() || found->second[0] != '%') return {};
  // "%CX rest" has its blank at 3, so two characters from 1 give CX; without a blank the whole
  // remainder is taken.
  return found->second.substr(1, found->second.find(' ') - 1);
}

bool FieldNames::definesType(const std::string& type) const {
  // Type definitions are the entries whose own name starts with %.
  return models_.count("%" + type) != 0;
}

}  // namespace hl7xml_cli
