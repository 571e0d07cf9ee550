// Writes the fuzz targets' seed corpora from the library's own builders:
//   seed_corpus <output folder> <dictionary file>
// gives <output folder>/<target>/<n> for each target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "core/record_map.h"

namespace {

namespace fs = std::filesystem;
using Seeds = std::vector<std::string>;

// The caller keeps items between 0 and the size of Items, since the loop that fills them does not
// check. Items from that number on stay zero.
_HL7SamInfo SampleWithItems(int items) {
  static const char* const kValues[] = {
      "F-0042", "P-0042",   "Serum",  "Doe^Jane", "F",       "19750412",       "3", "PX-1", "PI-2",
      "PA-3",   "555-0100", "Dr Who", "Tech A",   "fasting", "20240611083000", "R", ""};
  _HL7SamInfo sample{};
  for (int line = 0; line < hl7xml::kSampleLineCount; ++line) {
    // kValues goes by position: its 17 texts follow the order of kSampleLines, so a line added to
    // that table needs a value here, or the loop reads past the array.
    hl7xml::StoreField(sample, hl7xml::kSampleLines[line], kValues[line]);
  }
  static const char* const kItem[] = {"GLU", "Glucose", "1", "5.6", "mmol/L", "3.9-6.1"};
  for (int i = 0; i < items; ++i) {
    for (int place = 0; place < hl7xml::kItemFieldCount; ++place) {
      hl7xml::StoreField(sample.Items[i], hl7xml::kItemFields[place].field, kItem[place]);
    }
  }
  sample.ItemCount = items;
  return sample;
}

// Takes a result buffer's text and releases the buffer.
std::string Taken(CHL7XML& hl7, const char* buffer) {
  // The text is copied before the buffer is released. A null buffer gives an empty seed.
  std::string text = buffer != nullptr ? buffer : "";
  hl7.HL7XMLDelete(const_cast<char*>(buffer));
  return text;
}

// Gives nine seeds, and their order becomes the file names: 0 to 5 are result and query response
// in turn with 0, 2 and 50 items, then acknowledgement, query and query acknowledgement.
Seeds Er7Messages(CHL7XML& hl7) {
  char sampleId[] = "F-0042", controlId[] = "MC-1", code[] = "AA", text[] = "Message accepted";
  Seeds seeds;
  for (int items : {0, 2, 50}) {
    seeds.push_back(Taken(hl7, hl7.ORU_R01SAMmsgHL7(SampleWithItems(items), 1)));
    seeds.push_back(Taken(
        hl7, hl7.DSR_Q03msgHL7(7, "OK", sampleId, SampleWithItems(items), "20240101", "20240102")));
  }
  seeds.push_back(Taken(hl7, hl7.ACKmsgHL7("R01", controlId, code, text, 0)));
  seeds.push_back(Taken(hl7, hl7.QRY_Q02msgHL7(7, sampleId, "20240101", "20240102", "MC-2")));
  seeds.push_back(Taken(hl7, hl7.QCK_Q02msgHL7("Q02", "MC-3", "OK")));
  return seeds;
}

// The same nine messages in the same order as Er7Messages, in their XML form.
Seeds XmlMessages(CHL7XML& hl7) {
  char sampleId[] = "F-0042";
  Seeds seeds;
  for (int items : {0, 2, 50}) {
    seeds.push_back(Taken(hl7, hl7.ORU_R01SAMmsgXML(SampleWithItems(items), 1)));
    seeds.push_back(Taken(
        hl7, hl7.DSR_Q03msgXML(7, "OK", sampleId, SampleWithItems(items), "20240101", "20240102")));
  }
  seeds.push_back(Taken(hl7, hl7.ACKmsgXML("R01")));
  seeds.push_back(Taken(hl7, hl7.QRY_Q02msgXML(7, sampleId, "20240101", "20240102")));
  seeds.push_back(Taken(hl7, hl7.QCK_Q02msgXML("Q02", "OK")));
  return seeds;
}

// HL72XML takes the message without its frame: from MSH to the last segment's CR.
Seeds Unframed(const Seeds& messages) {
  Seeds seeds;
  for (const std::string& message : messages) {
    const std::size_t start = message.find("MSH");
    const std::size_t end = message.rfind('\x1c');
    // The cut stops before the end block and keeps the last CR. A message that lacks either mark
    // is left out, so the seeds after it move up by one.
    if (start != std::string::npos && end != std::string::npos && end > start) {
      seeds.push_back(message.substr(start, end - start));
    }
  }
  return seeds;
}

// The dictionary target's input: dictionary, NUL, message.
Seeds WithDictionary(const std::string& dictionary, const Seeds& messages) {
  Seeds seeds;
  // The NUL is added as a char, because the literal "\0" would append nothing. The target splits
  // at the first NUL, so the dictionary itself must not hold one.
  for (const std::string& message : messages) seeds.push_back(dictionary + '\0' + message);
  return seeds;
}

Seeds RawRecords() {
  Seeds seeds;
  for (int items : {0, 1, 50}) {
    const _HL7SamInfo sample = SampleWithItems(items);
    // The length is passed because the record is full of NULs. A seed of exactly the record's size
    // comes back unchanged in the builders target, which repeats its input over the record.
    seeds.emplace_back(reinterpret_cast<const char*>(&sample), sizeof sample);
  }
  return seeds;
}

void Write(const fs::path& folder, const Seeds& seeds) {
  fs::create_directories(folder);
  for (std::size_t n = 0; n < seeds.size(); ++n) {
    // Binary mode keeps the CRs and NULs as they are on every platform.
    std::ofstream(folder / std::to_string(n), std::ios::binary) << seeds[n];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seed_corpus <output folder> <dictionary file>\n");
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::string dictionary{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
  // The iterators read the stream's buffer directly and leave its state alone, so this still tells
  // whether the file opened. An empty file passes.
  if (!file) {
    std::fprintf(stderr, "seed_corpus: cannot read %s\n", argv[2]);
    return 1;
  }
  CHL7XML hl7;
  const fs::path out = argv[1];
  const Seeds er7 = Er7Messages(hl7);
  Write(out / "er7_readers", er7);
  Write(out / "message", er7);
  Write(out / "xml_readers", XmlMessages(hl7));
  // The converter reads from MSH on, so it gets the messages without their frame, while the
  // targets above get them framed.
  Write(out / "converter", Unframed(er7));
  Write(out / "dictionary", WithDictionary(dictionary, Unframed(er7)));
  Write(out / "builders", RawRecords());
  return 0;
}
