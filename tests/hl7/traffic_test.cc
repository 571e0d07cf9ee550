// Conversions of realistic messages of several HL7 versions with the shipped dictionaries: every
// non-empty value kept exactly once, well-formed documents, the version file that MSH-12 names,
// and the framing and structure rules on real-world text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hl7/analyzer.h"
#include "hl7/dictionary_cache.h"
#include "hl7/dictionary_lookup.h"
#include "hl7/framing.h"
#include "hl7/output.h"
#include "hl7/scanner.h"
#include "hl7/traffic_files.h"
#include "hl7/value_census.h"
#include "hl7_convert.h"
#include "support/scratch_directory.h"

namespace hl7 {
namespace {

using hl7_test::DocumentValues;
using hl7_test::Er7Values;
using hl7_test::Values;

using hl7_test::TrafficFiles;
// The messages are converted with CR segment ends unless a test says otherwise.
using hl7_test::TrafficMessage;
struct Converted {
  int result;
  std::string xml;
  ConversionReport report;
};

// With the dictionaries of the working directory, or of directory when given.
Converted Convert(const std::string& er7, const std::string& directory = "") {
  Converted converted;
  ConversionOptions options;
  options.echo = false;
  options.report = &converted.report;
  options.dictionaryDirectory = directory;
  converted.result = convertER7(er7, converted.xml, options);
  return converted;
}

TEST(Traffic, EveryValueIsKeptOnceInAWellFormedDocument) {
  // The one note a file's conversion gives, by file; none for the others.
  const std::map<std::string, std::string> notes = {
      {"37_v2.5.1_empty_msh9.hl7", "MSH-9: no message type; written as HL7_MESSAGE"}};
  const std::vector<std::string> files = TrafficFiles();
  EXPECT_GE(files.size(), 39u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string er7 = TrafficMessage(file);
    const Converted converted = Convert(er7);
    EXPECT_EQ(converted.result, 0);
    Values written;
    EXPECT_TRUE(DocumentValues(converted.xml, written)) << converted.xml;
    EXPECT_EQ(written, Er7Values(er7));
    EXPECT_TRUE(converted.report.complete());
    const auto note = notes.find(file);
    EXPECT_EQ(converted.report.warnings, note == notes.end()
                                             ? std::vector<std::string>()
                                             : std::vector<std::string>{note->second});
  }
}

// Threads that convert at once share each loaded dictionary, its models read once, and keep
// their walks apart: every thread writes what one conversion alone writes, for every message and
// version, again and again (run under TSan in CI).
TEST(Traffic, ThreadsSharingTheLoadedDictionariesWriteWhatOneThreadWrites) {
  std::vector<std::string> messages;
  std::vector<Converted> alone;
  for (const std::string& file : TrafficFiles()) {
    messages.push_back(TrafficMessage(file));
    alone.push_back(Convert(messages.back()));
  }
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string shared = chooseDictionary(here, messageVersion(messages.front())).file;
  const std::shared_ptr<const HL7Dictionary> before = loadedDictionary(shared);
  constexpr int kThreads = 8;
  std::vector<int> differing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < messages.size(); ++i) {
          const std::size_t which = (i + static_cast<std::size_t>(t)) % messages.size();
          const Converted converted = Convert(messages[which]);
          if (converted.xml != alone[which].xml ||
              converted.report.warnings != alone[which].report.warnings) {
            ++differing[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differing, std::vector<int>(kThreads, 0));
  EXPECT_EQ(loadedDictionary(shared), before);
}

// What the Analyzer writes of er7 with the dictionary, with a trace or without one.
struct Analysed {
  bool run = false;
  std::string xml;
  ConversionReport report;
};
Analysed Analyse(const std::string& er7, const HL7Dictionary* dictionary, bool traced) {
  Analysed analysed;
  HL7Scanner scanner;
  scanner.messageTypeAliases = {{"ORU", "R01"}};
  if (!scanner.setInput(er7)) return analysed;
  XmlStringOutput output(analysed.xml);
  output.open();
  std::ostringstream trace;
  std::ostream discarded(nullptr);
  Analyzer analyzer(output.sink(), &scanner, dictionary, traced ? trace : discarded, true);
  analyzer.setEcho(false);
  analyzer.setReport(&analysed.report, "x");
  analysed.run = analyzer.run();
  output.finish();
  return analysed;
}

// Without a trace, segments are read by plans made of the models; with one, by walking the
// models: both write the same, also of values beyond the definitions and of broken text.
TEST(Traffic, AConversionWithATraceWritesWhatOneWithoutWrites) {
  const auto variants = [](const std::string& er7) {
    std::vector<std::string> texts{er7};
    std::string beyond;  // every segment with parts beyond its definition, and repetitions
    std::string broken;  // every segment cut in its middle
    std::size_t start = 0;
    for (std::size_t end = er7.find('\r'); end != std::string::npos;
         start = end + 1, end = er7.find('\r', start)) {
      const std::string segment = er7.substr(start, end - start);
      beyond += segment + (start == 0 ? "" : "^x&y^^z~w|||v&&u~~t^s") + "\r";
      broken += segment.substr(0, start == 0 ? segment.size() : segment.size() / 2) + "\r";
    }
    texts.push_back(beyond);
    texts.push_back(broken);
    return texts;
  };
  for (const std::string& file : TrafficFiles()) {
    for (const std::string& er7 : variants(TrafficMessage(file))) {
      SCOPED_TRACE(file + ": " + er7.substr(0, 120));
      const std::shared_ptr<const HL7Dictionary> dictionary = loadedDictionary(
          chooseDictionary(std::filesystem::current_path(), messageVersion(er7)).file);
      const Analysed traced = Analyse(er7, dictionary.get(), true);
      const Analysed untraced = Analyse(er7, dictionary.get(), false);
      EXPECT_EQ(untraced.run, traced.run);
      EXPECT_EQ(untraced.xml, traced.xml);
      EXPECT_EQ(untraced.report.values, traced.report.values);
      EXPECT_EQ(untraced.report.fields, traced.report.fields);
      EXPECT_EQ(untraced.report.components, traced.report.components);
      EXPECT_EQ(untraced.report.warnings, traced.report.warnings);
    }
  }
}

// The segment plans of a dictionary are made on first use: threads that are the first to convert
// with a new dictionary make them at once and still write what one thread alone writes (run
// under TSan in CI).
TEST(Traffic, ThreadsMakingTheSegmentPlansAtOnceWriteWhatOneThreadWrites) {
  const std::string file = (std::filesystem::current_path() / "hl7v2xml-2.5.1.dat").string();
  HL7Dictionary alone;
  ASSERT_TRUE(alone.load(file));
  std::vector<std::string> messages;
  std::vector<std::string> expected;
  for (const std::string& name : TrafficFiles()) {
    messages.push_back(TrafficMessage(name));
    expected.push_back(Analyse(messages.back(), &alone, false).xml);
  }
  HL7Dictionary shared;
  ASSERT_TRUE(shared.load(file));
  constexpr int kThreads = 8;
  std::vector<int> differing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::size_t which = (i + static_cast<std::size_t>(t)) % messages.size();
        if (Analyse(messages[which], &shared, false).xml != expected[which]) ++differing[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differing, std::vector<int>(kThreads, 0));
}

// One message per version family, checked for its document element and the version file: the
// document is the one that file alone gives, and another than the v2.3.1 file gives.
TEST(Traffic, EachVersionFamilyConvertsWithItsOwnDictionary) {
  struct Row {
    const char* file;
    const char* root;
    const char* version;
  } rows[] = {
      {"02_v2.3.1_adt_a04_registration.hl7", "ADT_A04", "2.3.1"},
      {"10_v2.4_adt_a01_admit.hl7", "ADT_A01", "2.4"},
      {"15_v2.5.1_oru_r01_elr_covid.hl7", "ORU_R01", "2.5.1"},
      {"28_v2.7.1_oru_r01_prt.hl7", "ORU_R01", "2.7.1"},
      {"31_v2.8_oru_r01.hl7", "ORU_R01", "2.7.1"},
      // The root is the message structure: MSH-9.3, else the version's event table.
      {"16_v2.5.1_adt_a04_repetitions.hl7", "ADT_A01", "2.5.1"},
      {"38_v2.5_ack_r01.hl7", "ACK", "2.5"},
      {"39_v2.4_adt_a04.hl7", "ADT_A01", "2.4"},
  };
  const std::filesystem::path here = std::filesystem::current_path();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string er7 = TrafficMessage(row.file);
    const Converted converted = Convert(er7);
    std::string root;
    Values written;
    ASSERT_TRUE(DocumentValues(converted.xml, written, &root));
    EXPECT_EQ(root, row.root);
    const DictionaryChoice choice = chooseDictionary(here, messageVersion(er7));
    EXPECT_EQ(choice.version, row.version);
    hl7xml_test::ScratchDirectory alone;
    std::filesystem::copy_file(choice.file, alone.path() / "hl7v2xml.dat");
    EXPECT_EQ(Convert(er7, alone.path().string()).xml, converted.xml);
    if (std::string(row.version) != kDefaultVersion) {
      hl7xml_test::ScratchDirectory base;
      std::filesystem::copy_file(here / "hl7v2xml.dat", base.path() / "hl7v2xml.dat");
      EXPECT_NE(Convert(er7, base.path().string()).xml, converted.xml);
    }
    for (const char* segmentEnd : {"\n", "\r\n"}) {
      EXPECT_EQ(Convert(TrafficMessage(row.file, segmentEnd)).xml, converted.xml);
    }
  }
}

// The ER7 of a small result message of the given version, with the given result segments.
std::string Result(const std::string& version, const std::string& results,
                   const std::string& encoding = "^~\\&") {
  return "MSH|" + encoding + "|LAB|L1|LIS|H1|20240401120000||ORU^R01|M1|P|" + version + "\r" +
         "PID|1||P-1^^^L1^MR||Doe^Jane||19800101|F\rOBR|1||F-1|GLU^Glucose^L\r" + results;
}

// text with what inserted after the first occurrence of after.
std::string Inserted(std::string text, const std::string& after, const std::string& what) {
  return text.insert(text.find(after) + after.size(), what);
}

TEST(Traffic, KeepsWhatRealWorldTextCarries) {
  const std::string obx = "OBX|1|NM|GLU^Glucose^L||5.4|mmol/L\r";
  struct Row {
    const char* what;
    std::string er7;
    std::string sameAs;  // the message it converts like; empty: none
    std::vector<std::string> fragments;
  } rows[] = {
      {"unknown segment where it stands",
       Result("2.5.1", obx + "ZXT|a^b\rNTE|1||note\r"),
       "",
       {"</OBX><ZXT><ZXT.1><ZXT.1.1>a</ZXT.1.1><ZXT.1.2>b</ZXT.1.2></ZXT.1></ZXT><NTE>"}},
      {"segment the structure has no place for, where it stands",
       Result("2.3.1", "EVN|R01\r" + obx),
       "",
       {"</OBR><EVN><EVN.1>R01</EVN.1></EVN><OBX>", "</OBX></ORU_R01>"}},
      {"OBX-5 of a type the dictionary defines",
       Result("2.3.1", "OBX|1|CE|94500-6^SARS-CoV-2 RNA^LN||260373001^Detected^SCT\r"),
       "",
       {"<OBX.5><CE.1>260373001</CE.1><CE.2>Detected</CE.2><CE.3>SCT</CE.3></OBX.5>"}},
      {"OBX-5 of a type the dictionary lacks (types are named in capitals)",
       Result("2.3.1", "OBX|1|ce|94500-6^SARS-CoV-2 RNA^LN||260373001^Detected^SCT\r"),
       "",
       {"<OBX.5><OBX.5.1>260373001</OBX.5.1><OBX.5.2>Detected</OBX.5.2><OBX.5.3>SCT</OBX.5.3>"
        "</OBX.5>"}},
      {"a subcomponent of a composite type keeps its value as text",
       Result("2.3.1", "ORC|RE||||||1&mg^Q6H\r" + obx),
       "",
       {"<ORC.7><TQ.1><CQ.1>1</CQ.1><CQ.2>mg</CQ.2></TQ.1><TQ.2><RI.1>Q6H</RI.1></TQ.2></ORC.7>"}},
      {"byte order mark", "\xef\xbb\xbf" + Result("2.5.1", obx), Result("2.5.1", obx), {}},
      {"empty lines and lines of blanks",
       "\r\n" + Result("2.5.1", "\r\r" + obx + "\n\n   \r\n\r\n"),
       Result("2.5.1", obx),
       {}},
      {"batch and file headers, the first message only",
       "FHS|^~\\&|LAB\rBHS|^~\\&|LAB\r" + Result("2.5.1", obx) +
           Result("2.5.1", "OBX|1|NM|K||4\r") + "BTS|2\rFTS|1\r",
       Result("2.5.1", obx),
       {}},
      {"five encoding characters",
       Result("2.7.1", obx, "^~\\&#"),
       "",
       {"<MSH.2>^~\\&amp;#</MSH.2>", "<OBX.5>5.4</OBX.5>"}},
      {"hostile MSH-12 names no file",
       Result("../../../etc/passwd", obx),
       Result("../../../etc/passwd", obx),
       {"<MSH.12><VID.1>../../../etc/passwd</VID.1>"}},
      {"withdrawn field typed as before its withdrawal",
       Inserted(Result("2.8", obx), "PID|1|", "4^^^HOSP^MR"),
       "",
       {"<PID.2><CX.1>4</CX.1><CX.4><HD.1>HOSP</HD.1></CX.4><CX.5>MR</CX.5></PID.2>"}},
      {"OBX-5 typed by OBX-2 where the file declares another type",
       Result("2.7.1",
              "OBX|1|CWE|94500-6^SARS-CoV-2 RNA^LN||260373001^Detected^SCT\r"
              "OBX|2|ED|PDF^Report^L||LAB^AP^PDF^Base64^JVBERi0=\r"),
       "",
       {"<OBX.5><CWE.1>260373001</CWE.1><CWE.2>Detected</CWE.2><CWE.3>SCT</CWE.3></OBX.5>",
        "<OBX.5><ED.1><HD.1>LAB</HD.1></ED.1><ED.2>AP</ED.2><ED.3>PDF</ED.3><ED.4>Base64</ED.4>"
        "<ED.5>JVBERi0=</ED.5></OBX.5>"}},
      {"field beyond the segment, components beyond the type",
       Result("2.3.1", "OBX|1|CE|X^x^L^Y^y^L^2019^v2^alt||5||||||F|||||||||ABC^1\r"),
       "",
       {"<CE.6>L</CE.6><CE.7>2019</CE.7><CE.8>v2</CE.8><CE.9>alt</CE.9></OBX.3>",
        "<OBX.20><OBX.20.1>ABC</OBX.20.1><OBX.20.2>1</OBX.20.2></OBX.20></OBX>"}},
      {"raw subcomponent separator in free text",
       Result("2.5.1", obx + "NTE|1||Hemolysed & lipemic\r"),
       "",
       {"<NTE.3>Hemolysed &amp; lipemic</NTE.3>"}},
      {"MSH-9 naming a segment: the generic root",
       "MSH|^~\\&|||||||PID|1|P|2.3.1\rPID|1||X\r",
       "",
       {"<HL7_MESSAGE xmlns=\"urn:hl7-org:v2xml\"><MSH>", "<MSH.9><MSG.1>PID</MSG.1></MSH.9>",
        "<PID><PID.1>1</PID.1><PID.3><CX.1>X</CX.1></PID.3></PID></HL7_MESSAGE>"}},
      {"MSH-12 with a path inside",
       Result("2.5/../../x", obx),
       "",
       {"<MSH.12><VID.1>2.5/../../x</VID.1>"}},
  };
  const std::filesystem::path here = std::filesystem::current_path();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Converted converted = Convert(row.er7);
    EXPECT_EQ(converted.result, 0);
    EXPECT_TRUE(converted.report.complete());
    Values written;
    EXPECT_TRUE(DocumentValues(converted.xml, written)) << converted.xml;
    if (!row.sameAs.empty()) {
      EXPECT_EQ(converted.xml, Convert(row.sameAs).xml);
    }
    for (const std::string& fragment : row.fragments) {
      EXPECT_NE(converted.xml.find(fragment), std::string::npos) << fragment << "\nnot in\n"
                                                                 << converted.xml;
    }
  }
}

}  // namespace
}  // namespace hl7
