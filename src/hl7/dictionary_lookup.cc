// Finding the converter's dictionary file from the current directory, the environment and the
// library's own install location.
#include "hl7/dictionary_lookup.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <system_error>

#include "core/platform.h"

namespace hl7 {

// Locates the directory that holds the dictionary and picks the file in it for a message's
// version. A directory counts as found once it has hl7v2xml.dat, even when a versioned file is
// chosen from it afterwards, because chooseDictionary falls back to that same file. The
// environment and the disk are asked anew on each call; nothing is remembered in between.
const char kDictionaryFileName[] = "hl7v2xml.dat";
const char kDictionaryDirectoryVariable[] = "HL7XML_DICTIONARY_DIR";
const char kDefaultVersion[] = "2.3.1";

namespace {

// The versions with a file hl7v2xml-<version>.dat of their own, oldest first.
const char* const kVersionsWithFile[] = {"2.1",   "2.2", "2.3", "2.4",  "2.5",
                                         "2.5.1", "2.6", "2.7", "2.7.1"};
// Versions newer than every shipped one: converted with the newest file the directory holds.
const char* const kNewerVersions[] = {"2.8", "2.8.1", "2.8.2", "2.9"};

std::filesystem::path versionFile(const std::filesystem::path& directory, const char* version) {
  return directory / (std::string("hl7v2xml-") + version + ".dat");
}

bool isFile(const std::filesystem::path& file) {
  // With an error_code the query does not throw: a path that cannot be examined counts as no file,
  // and the search moves on.
  std::error_code error;
  return std::filesystem::is_regular_file(file, error);
}

bool holdsDictionary(const std::filesystem::path& directory) {
  return isFile(dictionaryFile(directory));
}

}  // namespace

std::filesystem::path dataDirectoryFrom(const std::filesystem::path& libraryDirectory,
                                        const std::filesystem::path& libraryToData) {
  if (libraryDirectory.empty() || libraryToData.empty()) return libraryDirectory;
  // Folds ".." by text alone, without asking the disk: /usr/lib with ../share/x becomes
  // /usr/share/x.
  return (libraryDirectory / libraryToData).lexically_normal();
}

std::filesystem::path installedDataDirectory() {
  return dataDirectoryFrom(hl7xml::LoadedLibraryDirectory(), HL7XML_LIBRARY_TO_DATA);
}

std::filesystem::path findDictionaryDirectory() {
  if (holdsDictionary({})) return {};
  const char* named = std::getenv(kDictionaryDirectoryVariable);
  // A variable set to nothing counts as unset; a named directory without the file is passed over
  // silently.
  if (named != nullptr && *named != '\0' && holdsDictionary(named)) return named;
  std::filesystem::path installed = installedDataDirectory();
  if (!installed.empty() && holdsDictionary(installed)) return installed;
  return {};
}

std::string dictionaryPlaces() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  const char* named = std::getenv(kDictionaryDirectoryVariable);
  const std::filesystem::path installed = installedDataDirectory();
  return "the current directory (" + (error ? std::string("unknown") : current.string()) + "), $" +
         kDictionaryDirectoryVariable + " (" +
         (named != nullptr && *named != '\0' ? std::string(named) : std::string("not set")) +
         "), " +
         (installed.empty() ? std::string("no installed data directory")
                            : installed.string() + " (the installed data directory)");
}

std::string dictionaryFile(const std::filesystem::path& directory) {
  return (directory / kDictionaryFileName).string();
}

DictionaryChoice chooseDictionary(const std::filesystem::path& directory,
                                  const std::string& version) {
  const bool newer = std::find(std::begin(kNewerVersions), std::end(kNewerVersions), version) !=
                     std::end(kNewerVersions);
  // Newest first, so a newer version stops at the first file present: with files for 2.5 and 2.6
  // only, "2.9" takes the 2.6 file and returns "2.6", the file's version, not the message's. A
  // listed version tries its own file alone, never a neighbour's; "2.3.1" matches no entry and
  // gets the default.
  for (auto candidate = std::rbegin(kVersionsWithFile); candidate != std::rend(kVersionsWithFile);
       ++candidate) {
    if (!newer && version != *candidate) continue;
    const std::filesystem::path file = versionFile(directory, *candidate);
    if (isFile(file)) return {file.string(), *candidate};
  }
  return {dictionaryFile(directory), kDefaultVersion};
}

}  // namespace hl7
