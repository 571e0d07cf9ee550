// Conversions beside CHL7XML::HL72XML, for hosts that need more than its fixed form: ER7 to HL7
// v2 XML with a choice of dictionary and a report of what could not be kept, any XML message back
// to ER7, and the messages of a file or feed cut apart.
//
// Every function is total: none throws, and out of memory gives the failure answer it names.
#ifndef HL7XML_HL7_CONVERT_H_
#define HL7XML_HL7_CONVERT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HL7XML.h"  // HL7XML_API

namespace hl7 {

// What a conversion could not keep: counts of skipped parts and the first few as readable texts.
struct ConversionReport {
  int segments = 0, fields = 0, components = 0, values = 0;  // skipped counts
  // The first few, readable: "OBX.19: beyond the v2.3.1 definition of OBX".
  std::vector<std::string> warnings;
  int controlBytes = 0;  // kept, written as \Xhh\: no loss
  bool complete() const { return segments == 0 && fields == 0 && components == 0 && values == 0; }
};

// A dictionary file and the HL7 version it defines.
struct DictionaryChoice {
  std::string file;
  std::string version;
};

struct ConversionOptions {
  bool echo = true;  // the element echo on standard output, as HL72XML writes it
  // Where hl7v2xml.dat and its siblings are; empty: the current directory, then the one named by
  // $HL7XML_DICTIONARY_DIR, then the data directory installed with the library.
  std::string dictionaryDirectory;
  ConversionReport* report = nullptr;  // not owned; emptied, then filled, when given
};

// Converts the first message of er7 (cut as er7Messages cuts it: a byte order mark, batch
// headers and empty lines before it dropped) with the dictionary for its MSH-12 into xml (emptied
// first). 0: a document was written into xml, 1: no document (xml empty) — the values of HL72XML.
HL7XML_API int convertER7(const std::string& er7, std::string& xml,
                          const ConversionOptions& options);

// The dictionary file that a conversion of er7 uses and the HL7 version it defines: from
// dictionaryDirectory, or the lookup order above when that is empty. The file need not exist:
// then no dictionary was found, and dictionaryPlacesLookedIn() says where. Out of memory: an
// empty file name.
HL7XML_API DictionaryChoice dictionaryFor(const std::string& er7,
                                          const std::string& dictionaryDirectory);
// The places the lookup order looks in, for a message that none holds a dictionary: "the current
// directory (/work), $HL7XML_DICTIONARY_DIR (not set), /usr/share/hl7xml (the installed data
// directory)".
HL7XML_API std::string dictionaryPlacesLookedIn();

// The ER7 text of the XML message in xml: one line per segment element, each ended by CR, no
// frame (an MLLP frame around xml is dropped). Group elements (a dot in the name, no number after
// it) are descended into; fields, components and subcomponents land at the number after the last
// dot of their names, a gap left empty; field elements of one number are repetitions. A namespace
// prefix is ignored. The delimiters come from the first MSH's MSH.1 and MSH.2 (default |^~\&);
// every text is escaped with them (a valid escape sequence already in the text is kept). False,
// with er7 empty and error saying why, when xml is no well-formed document within the received-text
// bounds, or holds no segment, or holds what ER7 cannot place (a field outside a segment, an
// element without a number, two components at one place, nesting below a subcomponent, text where
// only elements have a place, unusable delimiters).
HL7XML_API bool encodeER7(std::string_view xml, std::string& er7, std::string& error);

// Every message of an ER7 text as files and feeds deliver it: a UTF-8 byte order mark at the
// start dropped, the batch and file header and trailer segments (FHS, BHS, BTS, FTS) and empty
// lines or lines of blanks left out, each message cut before the next MSH. Line ends stay as they
// are. Out of memory: none.
HL7XML_API std::vector<std::string> er7Messages(const std::string& text);
// The same messages handed to take one by one as they are cut, so that a caller can work on the
// first while the rest is cut. False when the cut ended early: out of memory, or an exception of
// take.
HL7XML_API bool forEachEr7Message(const std::string& text,
                                  const std::function<void(std::string&&)>& take);

}  // namespace hl7

#endif  // HL7XML_HL7_CONVERT_H_
