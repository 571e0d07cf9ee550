// The benchmark program: each member beside plain C++ references on the same bytes, one table of
// medians, then the heap that conversions and one XML build take.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "core/text.h"
#include "heap_counter.h"
#include "hl7/converter.h"
#include "hl7/dictionary.h"
#include "hl7/xml_encoder.h"
#include "hl7_message.h"
#include "hl7_read.h"
#include "hl7_validate.h"
#include "references.h"
#include "table_reporter.h"

namespace bench {
namespace {

// Sets how many items FilledSample writes and also how many OBX the checks expect, including those
// on the 50-OBX file. Changing it alone makes the file-based checks fail, and it must stay within
// the length of the Items array.
constexpr int kItems = 50;

// Takes the array by reference so that N is its real size. snprintf then cuts longer text to N - 1
// characters and terminates it, and the "%s" format keeps a percent sign in text from being read
// as a directive.
template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// A sample as an analyzer sends it: every field filled, 50 results.
_HL7SamInfo FilledSample() {
  // Value-initialized, so a field not set below is zero or empty instead of indeterminate.
  _HL7SamInfo sample{};
  Put(sample.FillerOrderNo, "SMP20240315-0042");
  Put(sample.PlacerOrderNo, "ORD4471002");
  Put(sample.SpecimenSource, "SERUM");
  Put(sample.PatientName, "DOE JOHN A");
  Put(sample.Sex, "M");
  sample.BirthDate = 19650412;
  sample.CountyCode = 1101;
  Put(sample.PatientIdExternal, "PAT0048213");
  Put(sample.PatientIdInternal, "HOSP0048213");
  Put(sample.AlternatePatientId, "ALT0048213");
  Put(sample.CallbackPhone, "555-0199");
  Put(sample.OrderingProvider, "DR SMITH");
  Put(sample.ResponsibleObserver, "TECH01");
  Put(sample.ClinicalInfo, "Fasting sample");
  Put(sample.ObservationTime, "20240315101500");
  Put(sample.Priority, "R");
  sample.ItemCount = kItems;
  for (int i = 0; i < kItems; ++i) {
    _HL7ItemInfo& item = sample.Items[i];
    // Codes run from T100 to T149, one per item, so all have the same length.
    Put(item.ItemCode, "T" + std::to_string(100 + i));
    Put(item.ItemName, "Analyte number " + std::to_string(i + 1));
    Put(item.AccessChecks, "CHECKED");
    // Spreads the values between 1.5 and 17.5 without random numbers, so each run builds the same
    // messages. For i = 1, 37 % 113 = 37, 37 / 7.0 + 1.5 = 6.785714, and the first six characters
    // give "6.7857"; for i = 0 the text is "1.5000".
    Put(item.ResultValue, std::to_string(1.5 + (i * 37 % 113) / 7.0).substr(0, 6));
    Put(item.Units, "mmol/L");
    Put(item.ReferenceRange, "3.9-6.1");
  }
  return sample;
}

// A result buffer's text, released.
std::string Released(CHL7XML& library, const char* buffer) {
  // The copy has to be made before HL7XMLDelete gives the buffer back. A null buffer becomes an
  // empty string, which then fails the caller's comparison or count instead of crashing here.
  std::string text = buffer != nullptr ? buffer : "";
  library.HL7XMLDelete(const_cast<char*>(buffer));
  return text;
}

// The converter's document of er7; empty when it wrote none.
std::string Converted(CHL7XML& library, const std::string& er7) {
  std::string xml;
  // A nonzero return drops whatever was written to xml, so callers can take an empty string as
  // failure.
  return library.HL72XML(er7, xml) == 0 ? xml : std::string();
}

// Reads in binary mode, so the CR segment ends arrive unchanged. A file that can't be opened gives
// an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". Marks such as "\rOBX|" begin with the CR so that only a segment start matches,
// not the same letters inside a value.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The messages every benchmark reads or writes, made once.
struct Inputs {
  // Members are initialized in the order they are declared: library and sample come first because
  // the later initializers call one with the other, and each file's text precedes the document
  // converted from it. Keep this order when adding members.
  CHL7XML library;
  _HL7SamInfo sample = FilledSample();
  std::string oruFile = FileText(HL7XML_BENCH_DATA_DIR "/oru_r01_50obx.hl7");
  std::string adtFile = FileText(HL7XML_BENCH_DATA_DIR "/adt_a01_v251.hl7");
  std::string oruDocument = Converted(library, oruFile);
  std::string adtDocument = Converted(library, adtFile);
  std::string oruEr7 = Released(library, library.ORU_R01SAMmsgHL7(sample, 1));
  std::string dsrEr7 =
      Released(library, library.DSR_Q03msgHL7(7, "OK", const_cast<char*>("SMP20240315-0042"),
                                              sample, "20240315000000", "20240315235959"));
  std::string oruXml = Released(library, library.ORU_R01SAMmsgXML(sample, 1));
  std::string dsrXml =
      Released(library, library.DSR_Q03msgXML(7, "OK", const_cast<char*>("SMP20240315-0042"),
                                              sample, "20240315000000", "20240315235959"));
  std::string ack =
      Released(library, library.ACKmsgHL7("R01", const_cast<char*>("SMP20240315-0042"),
                                          const_cast<char*>("AA"),
                                          const_cast<char*>("Message accepted"), 0));
};

// Built on the first call and kept until the program ends, which lets the benchmark bodies hold
// references to its strings. That first call already runs conversions, which echo to standard
// output, so main must redirect the output before anything calls this.
Inputs& In() {
  static Inputs inputs;
  return inputs;
}

using Body = std::function<void(benchmark::State&)>;

// Runs check once; a wrong answer fails the benchmark before any timing.
Body Checked(std::function<bool()> check, const char* failure, std::function<void()> call) {
  // The lambda owns copies of check and call, but failure is kept as a bare pointer and must be a
  // string literal or live as long. The library may enter a body several times while it settles
  // the iteration count; check then runs again each time, but outside the timed loop. Members and
  // references both pay for the std::function call, so their comparison stays even.
  return [check, failure, call](benchmark::State& state) {
    if (!check()) {
      state.SkipWithError(failure);
      return;
    }
    for (auto _ : state) call();
  };
}

// The memchr walk of text: it must see every field.
Body WalkOf(const std::string& text) {
  // Here and in the bodies below, text is captured by reference, so it must outlive the benchmark
  // run. The strings of Inputs do; a temporary would not.
  return Checked([&text] { return MemchrWalk(text).fields == FieldCount(text); },
                 "the walk missed fields",
                 [&text] {
                   Walked walked = MemchrWalk(text);
                   benchmark::DoNotOptimize(walked);
                 });
}

// The string join of text cut after each delimiter: it must write the same bytes.
Body JoinOf(const std::string& text, const char* delimiters) {
  // The text is cut once, at registration, so only the joining is timed. The shared pointer lets
  // copies of the body, which std::function makes, use one vector instead of duplicating the
  // pieces.
  auto pieces = std::make_shared<std::vector<std::string>>(CutPieces(text, delimiters));
  auto joined = [pieces] { return JoinPieces(*pieces); };
  return Checked(
      [joined, &text] {
        char* block = joined();
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined. The block is released with std::free in both lambdas, once per join.
        const bool same = block != nullptr && text == block;
        std::free(block);
        return same;
      },
      "the join wrote other bytes",
      [joined] {
        char* block = joined();
        benchmark::DoNotOptimize(block);
        std::free(block);
      });
}

Body ParseOf(const std::string& text) {
  // The parse result serves twice: as the check's answer, and in the timed call as the value that
  // keeps the compiler from dropping the work.
  return Checked([&text] { return TinyXmlParse(text.c_str()); }, "TinyXML found no root",
                 [&text] { benchmark::DoNotOptimize(TinyXmlParse(text.c_str())); });
}

Body PugixmlParseOf(const std::string& text) {
  return Checked([&text] { return PugixmlParse(text); }, "pugixml found no root",
                 [&text] { benchmark::DoNotOptimize(PugixmlParse(text)); });
}

// The walk of text to its MSH-9, which must read type.
Body WalkToMessageTypeOf(const std::string& text, const std::string& type) {
  // type is captured by value because the argument is a temporary made from a literal and is gone
  // when the benchmark runs; text stays a reference.
  return Checked([&text, type] { return WalkToMessageType(text) == type; },
                 "the walk did not reach MSH-9",
                 [&text] {
                   std::string_view field = WalkToMessageType(text);
                   benchmark::DoNotOptimize(field);
                 });
}

// The walk of er7 and one append of its document: the floor of any converter.
Body WalkAndAppendOf(const std::string& er7, const std::string& document) {
  // An empty document means that Converted failed earlier. The append would then cost nothing and
  // the bound would look far too low, so the row fails instead.
  return Checked([&document] { return !document.empty(); }, "the converter wrote no document",
                 [&er7, &document] { benchmark::DoNotOptimize(WalkAndAppend(er7, document)); });
}

// HL72XML of er7, which must write document (taken before timing) and hold the mark count times.
Body HL72XMLOf(const std::string& er7, const std::string& document, const std::string& mark,
               std::size_t count) {
  // The expected document came from the same converter, so equality shows only that the conversion
  // repeats itself. The mark count tests the content independently: the 50-OBX file must give 50
  // "<OBX>" elements.
  return Checked(
      [&er7, &document, mark, count] {
        std::string xml;
        return In().library.HL72XML(er7, xml) == 0 && xml == document &&
               Occurrences(xml, mark) == count;
      },
      "HL72XML wrote another document",
      [&er7] {
        // A new string in each iteration makes the timing include growing the output from nothing;
        // a reused one would keep its capacity and hide that cost.
        std::string xml;
        benchmark::DoNotOptimize(In().library.HL72XML(er7, xml));
      });
}

Body MessageTypeOf(const std::string& text, const std::string& type) {
  return Checked(
      [&text, type] {
        return Released(In().library, In().library.GetHL7MessageType(text.c_str())) == type;
      },
      "GetHL7MessageType read another type",
      [&text] {
        // The returned buffer is released within the iteration, so memory doesn't pile up over the
        // run; the release is part of the measured time.
        In().library.HL7XMLDelete(const_cast<char*>(In().library.GetHL7MessageType(text.c_str())));
      });
}

bool ReadsFiftyItems(const char* message) {
  _HL7SamInfo read;
  int continuation = 0;
  // ItemCount is looked at only when ParseHL7 has returned true, so the fields of a failed read
  // are not consulted.
  return In().library.ParseHL7(message, read, continuation) && read.ItemCount == kItems;
}

Body ParseHL7Of(const std::string& text) {
  return Checked(
      [&text] { return ReadsFiftyItems(text.c_str()); }, "ParseHL7 read no 50 items",
      [&text] {
        _HL7SamInfo read;
        int continuation = 0;
        benchmark::DoNotOptimize(In().library.ParseHL7(text.c_str(), read, continuation));
      });
}

// hl7::ParseHL7 of the model built once, before timing (what listen reads): the fifty items.
Body ParseHL7OfModel(const std::string& text) {
  // The text must parse: the optional is dereferenced during registration, before a check could
  // report a failure. The model is then shared by the check and the timed calls, so parsing stays
  // out of the timing.
  auto message = std::make_shared<hl7::Message>(*hl7::Message::parse(text));
  // The caller supplies the sample, so the check can inspect its item count while the timed call
  // throws it away. The continuation and the report start fresh on each read.
  auto read = [message](_HL7SamInfo& sample) {
    int continuation = 0;
    hl7::ReadReport report;
    return hl7::ParseHL7(*message, sample, continuation, report);
  };
  return Checked(
      [read] {
        _HL7SamInfo sample;
        return read(sample) && sample.ItemCount == kItems;
      },
      "ParseHL7 of the model read no 50 items",
      [read] {
        _HL7SamInfo sample;
        benchmark::DoNotOptimize(read(sample));
      });
}

// A builder's text must hold one OBX per item; the text is released at once, as a host does.
Body BuilderOf(std::function<const char*()> build, const std::string& obxMark) {
  // build runs once for the check, where Released copies and frees its text, and once per timed
  // iteration, where the text is freed directly so that no copy is timed.
  return Checked(
      [build, obxMark] { return Occurrences(Released(In().library, build()), obxMark) == kItems; },
      "the builder wrote no 50 OBX",
      [build] { In().library.HL7XMLDelete(const_cast<char*>(build())); });
}

// The general encoder on XML text; its ER7 must hold one OBX per item.
Body EncoderOf(const std::string& xml) {
  // The return value and error text of encodeER7 are not looked at; a failed encoding shows up as
  // a wrong OBX count in the check. Both strings are new on each call, so their allocation is
  // timed.
  const auto encode = [&xml] {
    std::string er7, error;
    hl7::encodeER7(xml, er7, error);
    return er7;
  };
  return Checked([encode] { return Occurrences(encode(), "\rOBX|") == kItems; },
                 "encodeER7 wrote no 50 OBX", [encode] { benchmark::DoNotOptimize(encode()); });
}

// The 50-OBX file's OBX-4 values longer than v2.3.1's 20 characters.
constexpr std::size_t kFileOverlongSubIds = 9;

// hl7::validate of the parsed message, beside building that message model from the text.
Body ValidateOf(const std::string& text) {
  // Parsed once at registration, so the row times validation alone. The text must parse, as the
  // optional is dereferenced here.
  const auto message = std::make_shared<hl7::Message>(*hl7::Message::parse(text));
  return Checked(
      [message] {
        // The file is expected to have errors: the check wants exactly kFileOverlongSubIds of
        // them, so a validator that reports nothing fails as surely as one that reports too much.
        // Editing the data file means updating that constant.
        const hl7::ValidationReport report = hl7::validate(*message);
        return report.structure == "ORU_R01" && report.errors() == kFileOverlongSubIds;
      },
      "validate did not find the file's nine overlong OBX-4",
      [message] { benchmark::DoNotOptimize(hl7::validate(*message)); });
}

// The message model of text, built: it must index every segment.
Body ModelOf(const std::string& text, std::size_t segments) {
  return Checked(
      [&text, segments] {
        // The optional is tested before use here, so a text that doesn't parse fails the check
        // instead of being dereferenced.
        const std::optional<hl7::Message> message = hl7::Message::parse(text);
        return message && message->segmentCount() == segments;
      },
      "the model indexed other segments",
      [&text] { benchmark::DoNotOptimize(hl7::Message::parse(text)); });
}

// get of path on the model of text built once, before timing; it must read value.
Body ModelGetOf(const std::string& text, const std::string& path, const std::string& value) {
  // path and value are copied into the lambdas because callers pass temporaries; the model is
  // shared, so the row times the lookup without the parse.
  auto message = std::make_shared<hl7::Message>(*hl7::Message::parse(text));
  return Checked([message, path, value] { return message->get(path) == value; },
                 "the model read another value",
                 [message, path] { benchmark::DoNotOptimize(message->get(path)); });
}

Body FieldByWalkOf(const std::string& text, std::size_t segment, int field,
                   const std::string& value) {
  // segment counts from zero while field is the HL7 field number: segment 9 with field 5 reads
  // OBX-5 in the tenth segment.
  return Checked(
      [&text, segment, field, value] { return FieldByWalk(text, segment, field) == value; },
      "the walk read another value",
      [&text, segment, field] { benchmark::DoNotOptimize(FieldByWalk(text, segment, field)); });
}

// encode of the unchanged model of text, which must give text back.
Body ModelEncodeOf(const std::string& text) {
  auto message = std::make_shared<hl7::Message>(*hl7::Message::parse(text));
  // Comparing with the whole source text proves that parse followed by encode loses nothing, down
  // to separators and line ends.
  return Checked([message, &text] { return message->encode() == text; },
                 "the model encoded other bytes",
                 [message] { benchmark::DoNotOptimize(message->encode()); });
}

Body CopyOf(const std::string& text) {
  // A copy has no answer to verify, so the check always passes and its empty failure text is not
  // used. DoNotOptimize keeps the compiler from removing the unused copy.
  return Checked([] { return true; }, "",
                 [&text] {
                   std::string copy = text;
                   benchmark::DoNotOptimize(copy);
                 });
}

// AddRow fills this list while registering, and main hands it to the reporter afterwards, so all
// rows must be added before the reporter is built.
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

// Registers two or three benchmarks under names derived from the row, and stores that same row for
// the reporter. A row with a bound needs both parts: the bound's name as the fifth value of row
// and its body as the last argument. Without a body, the bound is not registered.
void AddRow(const Row& row, Body member, Body reference, Body bound = nullptr) {
  Rows().push_back(row);
  benchmark::RegisterBenchmark(row.MemberBenchmark().c_str(), member)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(row.ReferenceBenchmark().c_str(), reference)
      ->Unit(benchmark::kMicrosecond);
  if (bound) {
    benchmark::RegisterBenchmark(row.BoundBenchmark().c_str(), bound)
        ->Unit(benchmark::kMicrosecond);
  }
}

void RegisterRows() {
  // The first use of In() here reads the files and builds the messages. The [&in] lambdas below
  // refer to that static object, so they stay valid after this function returns.
  Inputs& in = In();
  const std::string oruFile = "ORU^R01 file (50 OBX)";
  const std::string built = "built, 50 items";
  const std::string pugixml = "pugixml parse";
  const std::string toMsh9 = "walk to MSH-9";
  const std::string walkAndAppend = "walk + append of the document";
  AddRow({"ParseHL7", oruFile, "memchr walk", in.oruFile.size()}, ParseHL7Of(in.oruFile),
         WalkOf(in.oruFile));
  // The reference is ParseHL7 of the raw text, not a memory walk, so the ratio shows what having
  // the model already built saves.
  AddRow({"hl7::ParseHL7 of the parsed model", oruFile, "ParseHL7 of the text", in.oruFile.size()},
         ParseHL7OfModel(in.oruFile), ParseHL7Of(in.oruFile));
  // The file has 53 segments: OBX[7] is the tenth, so three segments stand before the first OBX,
  // and 3 + 50 = 53.
  AddRow({"hl7::Message::parse", oruFile, "memchr walk", in.oruFile.size()},
         ModelOf(in.oruFile, 53), WalkOf(in.oruFile));
  // Both sides read the same value by different addresses: OBX[7] is the seventh OBX and the tenth
  // segment, which is index 9 for the walk.
  AddRow({"hl7::Message::get OBX[7]-5", oruFile + ", 10th segment", "memchr walk to it",
          in.oruFile.size()},
         ModelGetOf(in.oruFile, "OBX[7]-5", "17.07"), FieldByWalkOf(in.oruFile, 9, 5, "17.07"));
  AddRow({"hl7::Message::encode", oruFile + ", unchanged", "string copy", in.oruFile.size()},
         ModelEncodeOf(in.oruFile), CopyOf(in.oruFile));
  AddRow({"ParseHL7", "DSR^Q03 " + built, "memchr walk", in.dsrEr7.size()}, ParseHL7Of(in.dsrEr7),
         WalkOf(in.dsrEr7));
  // The reference joins the builder's own output, cut after each field separator and CR, so both
  // sides produce identical bytes. The XML row below cuts after ">" instead.
  AddRow({"ORU_R01SAMmsgHL7", built, "string join", in.oruEr7.size()},
         BuilderOf([&in] { return in.library.ORU_R01SAMmsgHL7(in.sample, 1); }, "\rOBX|"),
         JoinOf(in.oruEr7, "|\r"));
  AddRow({"ORU_R01SAMmsgXML", built, "string join", in.oruXml.size()},
         BuilderOf([&in] { return in.library.ORU_R01SAMmsgXML(in.sample, 1); }, "<OBX>"),
         JoinOf(in.oruXml, ">"));
  AddRow({"GetORUR01XML", "ORU^R01 XML " + built, "TinyXML parse", in.oruXml.size(), pugixml},
         Checked(
             [&in] {
               _HL7SamInfo read;
               // Success is judged by the item count alone here, whereas the DSR^Q03 check below
               // also requires a true return.
               in.library.GetORUR01XML(const_cast<char*>(in.oruXml.c_str()), read);
               return read.ItemCount == kItems;
             },
             "GetORUR01XML read no 50 items",
             [&in] {
               _HL7SamInfo read;
               in.library.GetORUR01XML(const_cast<char*>(in.oruXml.c_str()), read);
               // The result arrives through read, so the whole structure is passed to
               // DoNotOptimize to keep the stores from being discarded.
               benchmark::DoNotOptimize(read);
             }),
         ParseOf(in.oruXml), PugixmlParseOf(in.oruXml));
  AddRow({"GetDSRQ03XML", "DSR^Q03 XML " + built, "TinyXML parse", in.dsrXml.size(), pugixml},
         Checked(
             [&in] {
               _HL7SamInfo read;
               return in.library.GetDSRQ03XML(const_cast<char*>(in.dsrXml.c_str()), read) &&
                      read.ItemCount == kItems;
             },
             "GetDSRQ03XML read no 50 items",
             [&in] {
               _HL7SamInfo read;
               benchmark::DoNotOptimize(
                   in.library.GetDSRQ03XML(const_cast<char*>(in.dsrXml.c_str()), read));
             }),
         ParseOf(in.dsrXml), PugixmlParseOf(in.dsrXml));
  AddRow({"XML2HL7", "ORU^R01 XML " + built, "TinyXML parse", in.oruXml.size(), pugixml},
         Checked([&in] { return Occurrences(in.library.XML2HL7(in.oruXml), "\rOBX|") == kItems; },
                 "XML2HL7 wrote no 50 OBX",
                 [&in] { benchmark::DoNotOptimize(in.library.XML2HL7(in.oruXml)); }),
         ParseOf(in.oruXml), PugixmlParseOf(in.oruXml));
  AddRow({"encodeER7", "ORU^R01 XML " + built, "TinyXML parse", in.oruXml.size(), pugixml},
         EncoderOf(in.oruXml), ParseOf(in.oruXml), PugixmlParseOf(in.oruXml));
  // Encodes the document that the converter wrote, where the row above takes the builder's XML. If
  // the conversion failed, the text is empty and the OBX count stops the row.
  AddRow({"encodeER7", oruFile + " converted", "TinyXML parse", in.oruDocument.size(), pugixml},
         EncoderOf(in.oruDocument), ParseOf(in.oruDocument), PugixmlParseOf(in.oruDocument));
  // GetHL7MessageType gives the type with an underscore, "ORU_R01", while the bounding walk
  // returns the raw field "ORU^R01"; that is why the two expected texts differ.
  AddRow({"GetHL7MessageType", oruFile, "memchr walk", in.oruFile.size(), toMsh9},
         MessageTypeOf(in.oruFile, "ORU_R01"), WalkOf(in.oruFile),
         WalkToMessageTypeOf(in.oruFile, "ORU^R01"));
  AddRow({"GetHL7MessageType", "ACK^R01 built", "memchr walk", in.ack.size(), toMsh9},
         MessageTypeOf(in.ack, "ACK_R01"), WalkOf(in.ack), WalkToMessageTypeOf(in.ack, "ACK^R01"));
  AddRow({"GetACKHL7", "ACK^R01 built", "memchr walk", in.ack.size()},
         Checked(
             [&in] {
               // The outputs start with values that can't pass the check, empty text and -1, so a
               // call that writes nothing isn't mistaken for a read "AA" with error 0.
               char id[HL7XML_ACK_TEXT_CAPACITY] = "", code[HL7XML_ACK_TEXT_CAPACITY] = "",
                    text[HL7XML_ACK_TEXT_CAPACITY] = "";
               int error = -1;
               in.library.GetACKHL7(const_cast<char*>(in.ack.c_str()), id, code, text, error);
               return std::strcmp(code, "AA") == 0 && error == 0;
             },
             "GetACKHL7 did not read AA",
             [&in] {
               // The buffers are left uninitialized, unlike in the check, so that clearing three
               // arrays isn't added to the measured time.
               char id[HL7XML_ACK_TEXT_CAPACITY], code[HL7XML_ACK_TEXT_CAPACITY],
                   text[HL7XML_ACK_TEXT_CAPACITY];
               int error = 0;
               in.library.GetACKHL7(const_cast<char*>(in.ack.c_str()), id, code, text, error);
               benchmark::DoNotOptimize(error);
             }),
         WalkOf(in.ack));
  AddRow({"HL72XML", oruFile, "memchr walk", in.oruFile.size(), walkAndAppend},
         HL72XMLOf(in.oruFile, in.oruDocument, "<OBX>", kItems), WalkOf(in.oruFile),
         WalkAndAppendOf(in.oruFile, in.oruDocument));
  // Measured against building the model, since validation works on a parsed message: the ratio
  // tells how much validating adds to a parse.
  AddRow({"hl7::validate", oruFile, "Message::parse", in.oruFile.size()}, ValidateOf(in.oruFile),
         ModelOf(in.oruFile, 53));
  // This file holds three OBX segments, hence the literal 3 in place of kItems.
  AddRow({"HL72XML", "ADT^A01 v2.5.1 file", "memchr walk", in.adtFile.size(), walkAndAppend},
         HL72XMLOf(in.adtFile, in.adtDocument, "<OBX>", 3), WalkOf(in.adtFile),
         WalkAndAppendOf(in.adtFile, in.adtDocument));
}

// The highest peak heap of the XML readers and XML2HL7 on text, as a multiple of its size.
double ReaderPeakRatio(const std::string& text) {
  // Runs five calls on the same text, whatever its message type, and ignores their answers: only
  // the memory matters. text must not be empty, because its size is the divisor. A peak of
  // 3,000,000 bytes on 1,000,000 bytes of text gives 3.0.
  CHL7XML& library = In().library;
  char* message = const_cast<char*>(text.c_str());
  std::size_t peak = 0;
  const auto measure = [&peak](const std::function<void()>& call) {
    // Takes the maximum, not the sum, since the calls run one after another. MeasureHeap receives
    // its copy of call before it starts counting, so the std::function's own storage is left out.
    peak = std::max(peak, MeasureHeap(call).peakBytes);
  };
  measure([&] {
    // Declared inside the measured call, so the heap that the output strings need counts towards
    // the peak.
    std::string status;
    library.GetQAK(message, status);
  });
  measure([&] {
    std::string sampleId, start, end;
    library.GetQRYQ02XML(message, sampleId, start, end);
  });
  // Allocated before counting starts, so the large structure isn't charged to the two readers that
  // fill it.
  auto sample = std::make_unique<_HL7SamInfo>();
  measure([&] { library.GetDSRQ03XML(message, *sample); });
  measure([&] { library.GetORUR01XML(message, *sample); });
  // The copy is made outside the measurement and then moved, which keeps duplicating the input out
  // of XML2HL7's figure.
  std::string copy = text;
  measure([&] { benchmark::DoNotOptimize(library.XML2HL7(std::move(copy))); });
  return static_cast<double>(peak) / static_cast<double>(text.size());
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

void PrintReaderHeapUse(std::FILE* out) {
  Inputs& in = In();
  // Four bytes times 250,000 makes 1,000,000 bytes of markup without content, the case where a
  // tree of nodes weighs most against its text.
  const std::string flood = Repeated("<a/>", 250000);
  // The flood is placed one level deeper from row to row: after the root, then as segments, fields
  // and components. The row of one-character fields keeps the same size, as 8 bytes times 125,000
  // is 1,000,000. Each row owns its text, since most are assembled on the spot.
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"ORU^R01 XML, 50 items", in.oruXml},
      {"DSR^Q03 XML, 50 items", in.dsrXml},
      {"QCK^Q02 XML", Released(in.library, in.library.QCK_Q02msgXML("Q02", "OK"))},
      {"QRY^Q02 XML",
       Released(in.library, in.library.QRY_Q02msgXML(1, const_cast<char*>("SMP20240315-0042"),
                                                     "20240315080000", "20240315090000"))},
      {"1 MB of empty elements after the root", "<r/>" + flood},
      {"1 MB of empty segments", "<r>" + flood + "</r>"},
      {"1 MB of empty fields in one segment", "<r><s>" + flood + "</s></r>"},
      {"1 MB of empty elements in one component", "<r><s><f><c>" + flood + "</c></f></s></r>"},
      {"1 MB of one-character fields", "<r><s>" + Repeated("<a>x</a>", 125000) + "</s></r>"},
      {"1 MB of text in one field", "<r><s><f>" + std::string(1000000, 'x') + "</f></s></r>"},
      {"DSR^Q03 XML, 100 short DSP lines",
       "<DSR_Q03>" + Repeated("<DSP><DSP.1>1</DSP.1></DSP>", 100) + "</DSR_Q03>"},
  };
  std::fprintf(out, "\nXML readers and XML2HL7, highest peak heap against the text:\n");
  for (const auto& row : rows) {
    // Measures each text as its line is printed; the ratio comes from the most demanding of the
    // five calls.
    std::fprintf(out, "  %-40s %8zu bytes: %5.1fx\n", row.what, row.text.size(),
                 ReaderPeakRatio(row.text));
  }
}

// What the loaded dictionary holds, against its file's size.
void PrintDictionaryUse(std::FILE* out) {
  // A relative name, so the program must be started in the directory that holds the dictionary.
  const std::string file = "hl7v2xml.dat";
  // The object itself is allocated before counting, so the figure covers only what load allocates
  // and keeps. It is still alive when the count is read; otherwise nothing would be retained.
  auto dictionary = std::make_unique<hl7::HL7Dictionary>();
  bool loaded = false;
  const HeapUse load = MeasureHeap([&] { loaded = dictionary->load(file); });
  std::fprintf(out, "dictionary %s: %zu bytes held once loaded%s (file %zu bytes)\n", file.c_str(),
               load.retainedBytes, loaded ? "" : " (FAILED to load)", FileText(file).size());
}

// A message of one-character values just below the converter's 16 MiB bound.
std::string OneCharacterValues() {
  std::string message =
      "MSH|^~\\&|A|B|C|D|20240315101530||ORU^R01|1|P|2.3.1\rPID|1||X\rOBR|1|A|B\r";
  // Each line is 39 bytes, and the loop stops when one more would reach the bound. The message
  // thus ends at most 39 bytes below kMaxReceivedSize and never at it.
  const std::string obx = "OBX|1|ST|A|B|C|D|E|F|G|H|I|J|K|L|M|N|O\r";
  while (message.size() + obx.size() < hl7xml::kMaxReceivedSize) message += obx;
  return message;
}

// The walk state that a dictionary keeps for its next conversions once it has converted er7: a
// dictionary of its own, loaded from file, so that no earlier conversion made it.
std::size_t WalkStateKept(const std::string& file, const std::string& er7) {
  std::ifstream dictionary(file);
  hl7::HL72XmlConverterImpl converter;
  // Turns off the echo of elements for this converter, which is set up directly and not through
  // the library object.
  converter.setEcho(false);
  if (!converter.initialize(dictionary, {{"ORU", "R01"}}, {{"hl7-namespace", "true"}})) return 0;
  // The document is destroyed inside the measured call while the converter lives on, so the bytes
  // still held at the end belong to the converter. A dictionary that fails to initialize gives 0
  // above.
  return MeasureHeap([&] {
           std::string document;
           converter.convert(er7, document);
         })
      .retainedBytes;
}

// The peak heap of one conversion of er7 (its dictionary loaded before), against the message and
// its document.
void PrintConversionHeapUse(std::FILE* out, const char* what, const std::string& er7,
                            const std::string& dictionary) {
  CHL7XML& library = In().library;
  std::string xml;
  // A first, uncounted conversion makes the library load its dictionary and build its walk state,
  // so the measured one below shows the cost of a repeated conversion.
  library.HL72XML(er7, xml);
  xml = std::string();
  // Carries the size out of the lambda, as the document is destroyed there. The document's own
  // memory is therefore part of the peak: 75,000 bytes of peak for a 5,000-byte message and a
  // 45,000-byte document print as 1.50x.
  std::size_t documentSize = 0;
  const HeapUse conversion = MeasureHeap([&] {
    std::string document;
    library.HL72XML(er7, document);
    documentSize = document.size();
  });
  std::fprintf(
      out,
      "HL72XML, %s: peak heap %zu bytes in %zu allocations beyond the loaded dictionary, "
      "%.2fx (message %zu + document %zu bytes); the first conversion leaves %zu bytes of walk "
      "state with the dictionary for the next ones\n",
      what, conversion.peakBytes, conversion.allocations,
      static_cast<double>(conversion.peakBytes) / static_cast<double>(er7.size() + documentSize),
      er7.size(), documentSize, WalkStateKept(dictionary, er7));
}

void PrintHeapUse(std::FILE* out) {
  // The dictionary named in each call below is used only for the separate walk-state figure; the
  // conversion itself goes through the shared library object.
  Inputs& in = In();
  std::fprintf(out, "\n");
  PrintConversionHeapUse(out, "ORU^R01 file", in.oruFile, "hl7v2xml.dat");
  PrintConversionHeapUse(out, "ADT^A01 v2.5.1 file", in.adtFile, "hl7v2xml-2.5.1.dat");
  PrintConversionHeapUse(out, "16 MiB of one-character values", OneCharacterValues(),
                         "hl7v2xml.dat");
  // The text is built and released inside the measured call, so the peak, not the retained size,
  // is the figure of interest.
  const HeapUse build = MeasureHeap([&] {
    in.library.HL7XMLDelete(const_cast<char*>(in.library.ORU_R01SAMmsgXML(in.sample, 1)));
  });
  std::fprintf(out,
               "ORU_R01SAMmsgXML, 50 items: peak heap %zu bytes in %zu allocations "
               "(document %zu bytes)\n",
               build.peakBytes, build.allocations, in.oruXml.size());
}

}  // namespace
}  // namespace bench

// The converter echoes every element on standard output: the echo goes to /dev/null, the table
// to what standard output was.
int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so what remains is a mistyped or foreign
  // argument and ends the run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Standard output must be duplicated before dup2 replaces it below; afterwards this stream is
  // the only way left to the original output.
  std::FILE* table = fdopen(dup(STDOUT_FILENO), "w");
  const int null = open("/dev/null", O_WRONLY);
  if (table == nullptr || null < 0 || dup2(null, STDOUT_FILENO) < 0) return 1;
  // Has to follow the redirection, because building the inputs already converts messages and would
  // echo them into the table.
  bench::RegisterRows();
  bench::TableReporter reporter(bench::Rows(), table);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The heap reports come after the timed runs, so counting is never switched on while a benchmark
  // is being timed.
  bench::PrintHeapUse(table);
  bench::PrintReaderHeapUse(table);
  bench::PrintDictionaryUse(table);
  benchmark::Shutdown();
  // Closing the stream writes out what is still buffered, so the reports must be printed before
  // this point.
  std::fclose(table);
  return 0;
}
