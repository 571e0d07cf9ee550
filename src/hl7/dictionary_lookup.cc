// Finding the converter's dictionary file from the current directory, the environment and the
// library's own install location.
#include "hl7/dictionary_lookup.h"

#include <cstdlib>
#include <system_error>

#include "core/platform.h"

namespace hl7 {

const char kDictionaryFileName[] = "hl7v2xml.dat";
const char kDictionaryDirectoryVariable[] = "HL7XML_DICTIONARY_DIR";

namespace {

bool holdsDictionary(const std::filesystem::path& directory) {
  std::error_code error;
  return std::filesystem::is_regular_file(dictionaryFile(directory), error);
}

}  // namespace

std::filesystem::path dataDirectoryFrom(const std::filesystem::path& libraryDirectory,
                                        const std::filesystem::path& libraryToData) {
  if (libraryDirectory.empty() || libraryToData.empty()) return libraryDirectory;
  return (libraryDirectory / libraryToData).lexically_normal();
}

std::filesystem::path installedDataDirectory() {
  return dataDirectoryFrom(hl7xml::LoadedLibraryDirectory(), HL7XML_LIBRARY_TO_DATA);
}

std::filesystem::path findDictionaryDirectory() {
  if (holdsDictionary({})) return {};
  const char* named = std::getenv(kDictionaryDirectoryVariable);
  if (named != nullptr && *named != '\0' && holdsDictionary(named)) return named;
  const std::filesystem::path installed = installedDataDirectory();
  if (!installed.empty() && holdsDictionary(installed)) return installed;
  return {};
}

std::string dictionaryFile(const std::filesystem::path& directory) {
  return (directory / kDictionaryFileName).string();
}

}  // namespace hl7
