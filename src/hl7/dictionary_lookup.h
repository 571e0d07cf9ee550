// Where the converter finds its dictionary: the current directory, $HL7XML_DICTIONARY_DIR, then
// the data directory installed with the library.
#ifndef HL7XML_HL7_DICTIONARY_LOOKUP_H_
#define HL7XML_HL7_DICTIONARY_LOOKUP_H_

#include <filesystem>
#include <string>

#include "hl7_convert.h"  // DictionaryChoice

namespace hl7 {

extern const char kDictionaryFileName[];           // "hl7v2xml.dat"
extern const char kDictionaryDirectoryVariable[];  // "HL7XML_DICTIONARY_DIR"

// The data directory reached from libraryDirectory by the relative path fixed at configure time
// (libraryToData); empty when libraryDirectory is.
std::filesystem::path dataDirectoryFrom(const std::filesystem::path& libraryDirectory,
                                        const std::filesystem::path& libraryToData);
// The data directory of this library as installed, found from the loaded library's folder.
std::filesystem::path installedDataDirectory();

// The first directory holding hl7v2xml.dat: the current directory (an empty path), the one named
// by $HL7XML_DICTIONARY_DIR, the installed data directory. The current directory when none does,
// so that the load fails there.
std::filesystem::path findDictionaryDirectory();

// The places findDictionaryDirectory looks in, in its order, for a message that none of them
// holds the dictionary: "the current directory (/work), $HL7XML_DICTIONARY_DIR (not set),
// /usr/share/hl7xml (the installed data directory)".
std::string dictionaryPlaces();

// The dictionary file of directory (an empty path: the current directory).
std::string dictionaryFile(const std::filesystem::path& directory);

// The HL7 version that hl7v2xml.dat defines.
extern const char kDefaultVersion[];  // "2.3.1"

// The dictionary of directory for a message whose MSH-12 (first component) is version:
// hl7v2xml-<version>.dat when version is exactly one of the versions shipped and the file is
// there; for a version newer than all of them, the newest shipped file there; otherwise
// hl7v2xml.dat. Only names from a fixed list become part of a file name.
DictionaryChoice chooseDictionary(const std::filesystem::path& directory,
                                  const std::string& version);

}  // namespace hl7

#endif  // HL7XML_HL7_DICTIONARY_LOOKUP_H_
