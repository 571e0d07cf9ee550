// The converter facade, convertER7 and CHL7XML::HL72XML with the dictionary lookup order.
#include "hl7/converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "HL7XML.h"
#include "hl7/dictionary_lookup.h"
#include "hl7/example_dictionary.h"
#include "hl7_convert.h"
#include "support/scratch_directory.h"

namespace hl7 {
namespace {

using hl7xml_test::CurrentDirectory;
using hl7xml_test::ScratchDirectory;

const StringMap kNoAliases;
// Switches are passed as text. The rows of TakesItsOptionsAndAliases show that "TRUE" does not
// turn the namespace on and that a missing entry leaves it off, so the values here have to be
// spelled exactly.
const StringMap kLibraryOptions = {{"strict-mode", "false"}, {"hl7-namespace", "true"}};

// Sets $HL7XML_DICTIONARY_DIR for its lifetime (unset when given null), then restores it.
class DictionaryDirectoryVariable {
 public:
  // Changes the environment of the whole process, so objects of this class must end in the reverse
  // order of their creation, which nested scopes ensure. No other thread should read the
  // environment meanwhile.
  explicit DictionaryDirectoryVariable(const char* value) {
    const char* previous = std::getenv(kDictionaryDirectoryVariable);
    // Copied at once, because the pointer from getenv() may no longer be valid after the variable
    // has been changed.
    if (previous != nullptr) previous_ = previous;
    // Kept apart from the text, since a variable that is set but empty is not the same as one that
    // is unset.
    hadValue_ = previous != nullptr;
    set(value);
  }
  ~DictionaryDirectoryVariable() { set(hadValue_ ? previous_.c_str() : nullptr); }
  DictionaryDirectoryVariable(const DictionaryDirectoryVariable&) = delete;
  DictionaryDirectoryVariable& operator=(const DictionaryDirectoryVariable&) = delete;

 private:
  // A null pointer stands for removing the variable, both for the constructor's caller and for the
  // destructor.
  static void set(const char* value) {
#if defined(_WIN32)
    _putenv_s(kDictionaryDirectoryVariable, value != nullptr ? value : "");  // "" removes it
#else
    if (value != nullptr) {
      // The last argument asks for an existing value to be replaced; with 0 it would be left as it
      // was.
      setenv(kDictionaryDirectoryVariable, value, 1);
    } else {
      unsetenv(kDictionaryDirectoryVariable);
    }
#endif
  }

  // Has a meaning only while hadValue_ is true.
  std::string previous_;
  bool hadValue_ = false;
};

// Each test converts inside a scratch directory of its own, holding the given dictionary, with
// $HL7XML_DICTIONARY_DIR unset.
class HL72XMLTest : public testing::Test {
 protected:
  // The name is the one the lookup expects in a directory. A second call within a test puts a new
  // dictionary in the place of the first.
  void useDictionary(const std::string& text) { scratch_.write("hl7v2xml.dat", text); }
  // The lookup begins in the current directory, so the call has to run inside the scratch
  // directory. That setting belongs to the whole process, which makes this helper unsuitable for
  // several threads at once.
  int convert(const std::string& er7, std::string& xml) {
    CurrentDirectory inScratch(scratch_.path());
    return CHL7XML().HL72XML(er7, xml);
  }

  ScratchDirectory scratch_;
  // Lives as long as the test, so that a variable set on the developer's machine cannot supply a
  // dictionary to a test that expects none.
  DictionaryDirectoryVariable unset_{nullptr};
};

TEST_F(HL72XMLTest, ConvertsWithTheDictionaryOfTheCurrentDirectory) {
  useDictionary(kExampleDictionary);
  // The string is filled beforehand to show that the conversion replaces its content and does not
  // append to it.
  std::string xml = "old text";
  EXPECT_EQ(convert(kExampleMessage, xml), 0);
  EXPECT_EQ(xml, kExampleDocument);
}

// Each row fails before a document is begun, at the dictionary, the header or the size of the
// text. The caller must get 1 and an emptied string, not the old text.
TEST_F(HL72XMLTest, ReturnsOneWhenNothingIsConverted) {
  struct Row {
    const char* what;
    const char* dictionary;  // null: no file
    std::string er7;
  } rows[] = {
      {"no dictionary file", nullptr, kExampleMessage},
      {"dictionary line without blank", "ADT_A01 (MSH,PID)\nBROKEN\n", kExampleMessage},
      {"start block before MSH", kExampleDictionary, "\x0b" + std::string(kExampleMessage)},
      {"short message", kExampleDictionary, "MSH|^~\\"},
      {"UTF-8 character among the encoding characters", kExampleDictionary, "MSH|^\\&\xd0\x98|<s"},
      {"text above 16 MiB", kExampleDictionary,
       kExampleMessage + std::string(std::size_t{16} << 20, 'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Takes away the dictionary of the row before, which would otherwise hide the case without a
    // file. remove() only returns false when there is nothing to delete.
    std::filesystem::remove(scratch_.path() / "hl7v2xml.dat");
    if (row.dictionary != nullptr) useDictionary(row.dictionary);
    std::string xml = "old text";
    EXPECT_EQ(convert(row.er7, xml), 1);
    EXPECT_EQ(xml, "");
  }
}

// Delimiters are single ASCII bytes: a byte from 0x80 up among them is named in the refusal.
TEST_F(HL72XMLTest, NamesTheByteOfARefusedHeaderThatNoDelimiterCanBe) {
  struct Row {
    const char* what;
    std::string er7;
    std::string warning;
  } rows[] = {
      {"UTF-8 character among the encoding characters", "MSH|^\\&\xd0\x98|<s",
       "the message header was refused (MSH-2 holds the byte 0xD0, which is no delimiter), "
       "nothing converted"},
      {"UTF-8 character as the field separator", "MSH\xc3\xa9^~\\&\xc3\xa9|A",
       "the message header was refused (MSH-1 holds the byte 0xC3, which is no delimiter), "
       "nothing converted"},
      {"Latin-1 truncation character", "MSH|^~\\&\xa7|||||||ADT^A01\r",
       "the message header was refused (MSH-2 holds the byte 0xA7, which is no delimiter), "
       "nothing converted"},
      {"too short, no reason named", "MSH|^~", "the message header was refused, nothing converted"},
  };
  useDictionary(kExampleDictionary);
  ConversionReport report;
  ConversionOptions options;
  options.echo = false;
  options.report = &report;
  // Naming the directory in the options makes a change of the current directory unnecessary here.
  options.dictionaryDirectory = scratch_.path().string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string xml = "old text";
    EXPECT_EQ(convertER7(row.er7, xml, options), 1);
    EXPECT_EQ(xml, "");
    // Exactly one warning is expected although the rows share one report, so each call has to
    // clear what the previous one left there.
    EXPECT_EQ(report.warnings, std::vector<std::string>{row.warning});
  }
}

// A message whose MSH-9 names no message structure of the dictionary is written whole below the
// generic root.
TEST_F(HL72XMLTest, WritesTheGenericRootWithoutAStructure) {
  // Ends inside MSH, because the rows differ in the header fields that follow.
  const std::string start =
      "<HL7_MESSAGE xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>";
  struct Row {
    const char* what;
    // The last row brings its own dictionary. "A<B" is defined there as a message, but an XML
    // element cannot have that name, so the generic root is used. That dictionary defines only
    // MSH.1, so MSH-9 is written as plain text without an MSG.1 inside.
    const char* dictionary;
    std::string er7;
    std::string document;
  } rows[] = {
      {"no structure name", kExampleDictionary, "MSH|^~\\&|A|B\r",
       start + "<MSH.3>A</MSH.3><MSH.4>B</MSH.4></MSH></HL7_MESSAGE>"},
      {"structure not in the dictionary", kExampleDictionary, "MSH|^~\\&|||||||ACK\r",
       start + "<MSH.9><MSG.1>ACK</MSG.1></MSH.9></MSH></HL7_MESSAGE>"},
      {"control character in the event", kExampleDictionary, "MSH|^~\\&|||||||ADT^A01\x01\r",
       start + "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01\\X01\\</MSG.2></MSH.9></MSH></HL7_MESSAGE>"},
      {"structure named as no element can be", "A<B (MSH)\nMSH (MSH.1)\nMSH.1 %ST\n%ST (#PCDATA)\n",
       "MSH|^~\\&|||||||A<B\r", start + "<MSH.9>A&lt;B</MSH.9></MSH></HL7_MESSAGE>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    useDictionary(row.dictionary);
    std::string xml = "old text";
    // 0 and not 1: the root has a substitute name, but no content of the message is missing.
    EXPECT_EQ(convert(row.er7, xml), 0);
    EXPECT_EQ(xml, row.document);
  }
}

// XML cannot carry a byte below 0x20 but TAB, LF and CR: the document carries it as \Xhh\, so
// that the value is kept whole, a decoded NUL too.
TEST_F(HL72XMLTest, CarriesControlBytesAsHexEscapes) {
  struct Row {
    const char* what;
    std::string er7;
    std::string expected;  // in the document
  } rows[] = {
      {"control byte as an encoding character", "MSH|^\x1a|||||||ADT^A01\r", "<MSH.2>^\\X1A\\"},
      {"hex escape of a control byte", "MSH|^~\\&|||||||ADT^A01\rPID|1|\\X1A\\x\r",
       "<PID.2>\\X1A\\x</PID.2>"},
      {"hex escape of a NUL", "MSH|^~\\&|||||||ADT^A01\rPID|1|A\\X00\\B\r",
       "<PID.2>A\\X00\\B</PID.2>"},
      {"line break escape", "MSH|^~\\&|||||||ADT^A01\rPID|1|A\\.br\\B\r", "<PID.2>A&#13;B</PID.2>"},
      {"TAB, a control byte", "MSH|^~\\&|||||||ADT^A01\rPID|1|A\tB\r", "<PID.2>A\\X09\\B</PID.2>"},
  };
  useDictionary(kExampleDictionary);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string xml;
    EXPECT_EQ(convert(row.er7, xml), 0);
    EXPECT_NE(xml.find(row.expected), std::string::npos) << xml;
    for (const char c : xml) {
      // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the
      // comparison with 0x20.
      const auto byte = static_cast<unsigned char>(c);
      // Converted to int so that a failure prints the number of the byte and not an unprintable
      // character.
      EXPECT_TRUE(byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') << int{byte};
    }
  }
}

// A control byte is written as \Xhh\ and the conversion goes on; a conversion that stops hands
// over its closed document, and 1: the document does not hold the whole message.
TEST_F(HL72XMLTest, KeepsControlBytesAndHandsOverTheClosedDocumentOfAStop) {
  useDictionary(kExampleDictionary);
  std::string xml;
  EXPECT_EQ(convert(std::string(kExampleMessage) + "PID|1|\x01\r", xml), 0);
  // The last 10 characters of the example document are its closing root tag. The second PID goes
  // in before it, as a segment beyond the two that ADT_A01 names.
  EXPECT_EQ(xml, std::string(kExampleDocument, std::strlen(kExampleDocument) - 10) +
                     "<PID><PID.1>1</PID.1><PID.2>\\X01\\</PID.2></PID></ADT_A01>");
  std::string withoutPid2 = kExampleDictionary;
  // Removes the entry for PID.2 with its line feed, 10 characters, while the model of PID goes on
  // naming it.
  withoutPid2.erase(withoutPid2.find("PID.2 %ST\n"), 10);
  useDictionary(withoutPid2);
  // The result is 1 as for a refused message, but the string is not emptied here: it holds what
  // was written up to PID.1 with its elements closed. A caller cannot tell the two cases apart by
  // the result alone.
  EXPECT_EQ(convert("MSH|^~\\&|||||||ADT^A01\rPID|1|2\r", xml), 1);
  EXPECT_EQ(xml,
            "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
            "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9></MSH><PID><PID.1>1</PID.1>"
            "</PID></ADT_A01>");
}

// A structure's model with text after its group: the walk has written the whole message before
// the model's fault shows, so nothing is lost and nothing is reported.
TEST_F(HL72XMLTest, AModelWithTextAfterItsGroupLosesNothing) {
  std::string dictionary = kExampleDictionary;
  // Works from position 0, so it relies on the example dictionary opening with exactly this model
  // line. The added x then stands directly behind the closing parenthesis.
  dictionary.replace(0, std::strlen("ADT_A01 (MSH,PID)"), "ADT_A01 (MSH,PID)x");
  useDictionary(dictionary);
  std::string xml;
  EXPECT_EQ(convert(kExampleMessage, xml), 0);
  EXPECT_EQ(xml, kExampleDocument);
  ConversionReport report;
  ConversionOptions options;
  options.echo = false;
  options.report = &report;
  options.dictionaryDirectory = scratch_.path().string();
  // The same conversion again through convertER7, because the call of HL72XML above gives no
  // access to a report.
  EXPECT_EQ(convertER7(kExampleMessage, xml, options), 0);
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(report.warnings, std::vector<std::string>());
  // Segments after the structure are written where they stand before the model's end is read.
  EXPECT_EQ(convertER7(std::string(kExampleMessage) + "PID|2\r", xml, options), 0);
  // The extra PID follows everything the model names. It is written inside the root and counted as
  // kept, so the faulty end of the model still costs nothing.
  EXPECT_TRUE(report.complete());
  EXPECT_NE(xml.find("</PID><PID><PID.1>2</PID.1></PID></ADT_A01>"), std::string::npos) << xml;
}

TEST_F(HL72XMLTest, AcceptsLineFeedsAndAMissingLastTerminator) {
  useDictionary(kExampleDictionary);
  // Both kinds of line feed endings and the missing last terminator must lead to one and the same
  // document.
  for (const char* er7 :
       {"MSH|^~\\&|||||||ADT^A01\r\nPID|1||X^Y\r\n", "MSH|^~\\&|||||||ADT^A01\nPID|1||X^Y\n",
        "MSH|^~\\&|||||||ADT^A01\rPID|1||X^Y"}) {
    SCOPED_TRACE(er7);
    std::string xml;
    EXPECT_EQ(convert(er7, xml), 0);
    EXPECT_EQ(xml, kExampleDocument);
  }
}

TEST_F(HL72XMLTest, LooksUpAMessageTypeWithoutEventAsR01) {
  // MSH-9 holds ORU without an event, and the 1 after it is MSH-10.
  const std::string er7 = "MSH|^~\\&|||||||ORU|1\r";
  std::string xml;
  const std::string body =
      " xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
      "<MSH.9><MSG.1>ORU</MSG.1></MSH.9><MSH.10>1</MSH.10></MSH>";
  useDictionary(kExampleDictionary);
  EXPECT_EQ(convert(er7, xml), 0);
  // The dictionary has no entry R01 yet, so the generic root is used.
  EXPECT_EQ(xml, "<HL7_MESSAGE" + body + "</HL7_MESSAGE>");
  useDictionary("R01 (MSH)\n" + std::string(kExampleDictionary));
  EXPECT_EQ(convert(er7, xml), 0);
  // With an R01 entry in the dictionary the root takes that name. The content between the tags is
  // the same text in both cases, which is why it is shared in body.
  EXPECT_EQ(xml, "<R01" + body + "</R01>");
}

TEST_F(HL72XMLTest, ReadsTheDictionaryAfreshOnEveryCall) {
  std::string xml;
  useDictionary(kExampleDictionary);
  EXPECT_EQ(convert(kExampleMessage, xml), 0);
  useDictionary("ADT_A01 (MSH)\n" + std::string(kExampleDictionary));
  EXPECT_EQ(convert("MSH|^~\\&|||||||ADT^A01\r", xml), 0);
  EXPECT_EQ(xml.find("<PID>"), std::string::npos);
  // A dictionary kept from the earlier calls would still convert this message. The result 1 shows
  // that the file is looked for again.
  std::filesystem::remove(scratch_.path() / "hl7v2xml.dat");
  EXPECT_EQ(convert(kExampleMessage, xml), 1);
}

TEST_F(HL72XMLTest, ConvertsOnEightThreadsAtOnce) {
  useDictionary(kExampleDictionary);
  // Set once before the threads start, since they share one current directory. The fixture's
  // convert() would change it on every call from every thread.
  CurrentDirectory inScratch(scratch_.path());
  // Two messages with different documents, so that data leaking from one thread into another shows
  // up as a wrong text.
  const std::string messages[] = {kExampleMessage, "MSH|^~\\&|||||||ADT^A01\rPID|2\r"};
  const std::string documents[] = {
      kExampleDocument,
      "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
      "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9></MSH><PID><PID.1>2</PID.1></PID>"
      "</ADT_A01>"};
  // Sized in advance with one slot per thread. Each thread writes its own element only, so no lock
  // is needed.
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The rest is captured by reference and outlives them, as they are joined in this
    // function.
    threads.emplace_back([&, t] {
      CHL7XML library;
      for (int i = 0; i < 25; ++i) {
        std::string xml;
        // Neighbouring threads start with different messages and each one alternates: thread 0
        // takes 0, 1, 0 and so on, thread 1 takes 1, 0, 1.
        const int which = (t + i) % 2;
        if (library.HL72XML(messages[which], xml) != 0 || xml != documents[which]) ++failures[t];
      }
    });
  }
  // Has to come before the counts are read. It is needed for the thread objects too: destroying
  // one that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// A second dictionary, which types PID-3 as plain text: tells which of the two was used.
const std::string kPlainPidDictionary = "PID.3 %ST\n" + std::string(kExampleDictionary);
// The dictionary holds two entries for PID.3 and the first one counts. With the primitive type X^Y
// is written as PID.3.1 and PID.3.2, where the example document has CX.1 and CX.2.
const char kPlainPidDocument[] =
    "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
    "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9></MSH><PID><PID.1>1</PID.1>"
    "<PID.3><PID.3.1>X</PID.3.1><PID.3.2>Y</PID.3.2></PID.3></PID></ADT_A01>";

// document with MSH-12 written after MSH-9 (the example's MSH defines nine fields).
std::string WithVersion(const std::string& document, const std::string& version) {
  std::string written = document;
  // Inserts before the first closing MSH tag, which is right as long as no field after MSH-12 is
  // present. A document without that tag would make insert() throw.
  written.insert(written.find("</MSH>"), "<MSH.12>" + version + "</MSH.12>");
  return written;
}

TEST_F(HL72XMLTest, LooksUpTheDictionaryInTheCurrentDirectoryThenTheVariable) {
  ScratchDirectory named;
  named.write("hl7v2xml.dat", kPlainPidDictionary);
  // Kept in a variable because the rows hold pointers into it, which must stay valid for the whole
  // loop.
  const std::string namedPath = named.path().string();
  // The two directories hold different dictionaries, so the document itself shows which one was
  // used: CX.1 for the current directory, PID.3.1 for the one the variable names.
  struct Row {
    const char* what;
    bool inCurrentDirectory;
    const char* variable;
    int result;
    std::string document;
  } rows[] = {
      {"current directory first", true, namedPath.c_str(), 0, kExampleDocument},
      {"then the variable", false, namedPath.c_str(), 0, kPlainPidDocument},
      {"variable names a directory without dictionary", false, "/nonexistent", 1, ""},
      {"empty variable", false, "", 1, ""},
      {"variable unset", false, nullptr, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(scratch_.path() / "hl7v2xml.dat");
    if (row.inCurrentDirectory) useDictionary(kExampleDictionary);
    // Holds for one row. At the end of the iteration the variable returns to unset, the state the
    // fixture established.
    DictionaryDirectoryVariable variable(row.variable);
    std::string xml;
    EXPECT_EQ(convert(kExampleMessage, xml), row.result);
    EXPECT_EQ(xml, row.document);
  }
}

// The current directory has a dictionary as well, with another type for PID-3. Getting the example
// document proves that the directory in the options comes first.
TEST_F(HL72XMLTest, ConvertsWithTheGivenDirectoryAndWithoutEcho) {
  useDictionary(kPlainPidDictionary);
  ScratchDirectory given;
  given.write("hl7v2xml.dat", kExampleDictionary);
  CurrentDirectory inScratch(scratch_.path());
  ConversionOptions options;
  options.dictionaryDirectory = given.path().string();
  options.echo = false;
  std::string xml = "old text";
  testing::internal::CaptureStdout();
  EXPECT_EQ(convertER7(kExampleMessage, xml, options), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(xml, kExampleDocument);
  // This directory does not exist. The conversion must fail even though the current directory
  // could supply a dictionary, so a given directory is not followed by the usual lookup.
  options.dictionaryDirectory = (scratch_.path() / "none").string();
  ConversionReport report;
  // A leftover value, to show that the report is reset at the start of the call: afterwards it
  // must be 0.
  report.values = 7;
  options.report = &report;
  EXPECT_EQ(convertER7(kExampleMessage, xml, options), 1);
  EXPECT_EQ(xml, "");
  EXPECT_EQ(report.values, 0);
  EXPECT_EQ(report.segments, 1);
  EXPECT_EQ(report.warnings, std::vector<std::string>{dictionaryFile(options.dictionaryDirectory) +
                                                      ": no dictionary, nothing converted"});
}

// With no dictionary anywhere, the report says so and names every place the lookup tried.
TEST_F(HL72XMLTest, ReportsThePlacesLookedInWhenNoDictionaryIsFound) {
  CurrentDirectory inScratch(scratch_.path());
  // Names a directory that is not there, so that the variable counts as a place that was tried
  // without success.
  DictionaryDirectoryVariable named((scratch_.path() / "none").string().c_str());
  ConversionOptions options;
  options.echo = false;
  ConversionReport report;
  options.report = &report;
  std::string xml;
  EXPECT_EQ(convertER7(kExampleMessage, xml, options), 1);
  // Fatal, because the next line takes the first element.
  ASSERT_EQ(report.warnings.size(), 1u);
  const std::string& warning = report.warnings[0];
  // rfind() with position 0 can only match at the very beginning, so this checks how the warning
  // starts.
  EXPECT_EQ(warning.rfind("no dictionary: no hl7v2xml.dat in the current directory (", 0), 0u)
      << warning;
  for (const std::string& place :
       {std::filesystem::current_path().string(), (scratch_.path() / "none").string(),
        installedDataDirectory().string()}) {
    EXPECT_NE(warning.find(place), std::string::npos) << place << " in " << warning;
  }
}

TEST_F(HL72XMLTest, ConvertsWithTheVersionFileThatMsh12Names) {
  useDictionary(kExampleDictionary);
  scratch_.write("hl7v2xml-2.5.1.dat", kPlainPidDictionary);
  // Three separators after MSH-9 put the version in MSH-12. The same ending serves the plain
  // message and the one inside a batch.
  const std::string body = "|||2.5.1\rPID|1||X^Y\r";
  std::string xml;
  EXPECT_EQ(convert("MSH|^~\\&|||||||ADT^A01" + body, xml), 0);
  EXPECT_EQ(xml, WithVersion(kPlainPidDocument, "2.5.1"));
  // There is no file for 2.5 in the directory, so the one without a version in its name is used
  // and PID-3 is typed as in the example.
  EXPECT_EQ(convert("MSH|^~\\&|||||||ADT^A01|||2.5\rPID|1||X^Y\r", xml), 0);
  EXPECT_EQ(xml, WithVersion(kExampleDocument, "2.5"));
  // The first message of a file, after a byte order mark and a batch header.
  EXPECT_EQ(convert("\xef\xbb\xbf"
                    "BHS|^~\\&\r\rMSH|^~\\&#|||||||ADT^A01" +
                        body + "BTS|1\r",
                    xml),
            0);
  // The input literal is split after \xbf, because a hexadecimal escape takes in every hex digit
  // that follows and would swallow the B of BHS. The batch segments and the empty one are not in
  // the document, and the fifth encoding character "#" stays in MSH-2.
  EXPECT_EQ(
      xml,
      "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;#</MSH.2>"
      "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9><MSH.12>2.5.1</MSH.12></MSH><PID>"
      "<PID.1>1</PID.1><PID.3><PID.3.1>X</PID.3.1><PID.3.2>Y</PID.3.2></PID.3></PID></ADT_A01>");
}

TEST_F(HL72XMLTest, EchoesAsHL72XMLByDefault) {
  useDictionary(kExampleDictionary);
  CurrentDirectory inScratch(scratch_.path());
  std::string xml;
  testing::internal::CaptureStdout();
  CHL7XML().HL72XML(kExampleMessage, xml);
  const std::string echoed = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(convertER7(kExampleMessage, xml, ConversionOptions()), 0);
  // Default options must give the same echo as the library call, character for character.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), echoed);
  // Makes sure that the comparison above was not between two empty texts.
  EXPECT_EQ(echoed.substr(0, 12), "ADT_A01\nMSH\n");
}

// The second argument is the way from the library's folder to the data. From "/opt/lab/lib64/"
// with "../share/hl7xml" the result is "/opt/lab/share/hl7xml", with or without the trailing
// slash. An unknown folder must give an empty path and not one relative to the current directory.
TEST(DictionaryLookup, FindsTheDataDirectoryFromTheLibrarysFolder) {
  struct Row {
    const char* library;
    const char* libraryToData;
    const char* data;
  } rows[] = {
      {"/usr/lib/x86_64-linux-gnu", "../../share/hl7xml", "/usr/share/hl7xml"},
      {"/opt/lab/lib", "../share/hl7xml", "/opt/lab/share/hl7xml"},
      {"/opt/lab/lib64/", "../share/hl7xml", "/opt/lab/share/hl7xml"},
      {"C:/Lab/bin", "", "C:/Lab/bin"},  // beside the DLL
      {"", "../share/hl7xml", ""},       // the library's folder is unknown
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.library);
    EXPECT_EQ(dataDirectoryFrom(row.library, row.libraryToData), std::filesystem::path(row.data));
  }
}

TEST(DictionaryLookup, ChoosesTheVersionFileOnlyForAShippedVersion) {
  ScratchDirectory directory;
  // Files for "x" and for "2.5.1 " with a blank exist too. When those versions lead to the plain
  // file, it is because the version is not accepted and not because its file is absent.
  for (const char* file : {"hl7v2xml.dat", "hl7v2xml-2.5.1.dat", "hl7v2xml-2.7.1.dat",
                           "hl7v2xml-2.6.dat", "hl7v2xml-x.dat", "hl7v2xml-2.5.1 .dat"}) {
    // Empty files are enough, since the choice depends on their presence and not on their content.
    directory.write(file, "");
  }
  const std::filesystem::path& here = directory.path();
  // Versions 2.8 and 2.9 take 2.7.1, the newest file there is. 2.5 has no file and goes back to
  // 2.3.1, as do texts with path separators, so MSH-12 cannot lead out of the directory.
  struct Row {
    const char* version;
    std::filesystem::path file;
    const char* chosen;
  } rows[] = {
      {"2.5.1", here / "hl7v2xml-2.5.1.dat", "2.5.1"},
      {"2.6", here / "hl7v2xml-2.6.dat", "2.6"},
      {"2.7.1", here / "hl7v2xml-2.7.1.dat", "2.7.1"},
      {"2.3.1", here / "hl7v2xml.dat", "2.3.1"},
      {"2.5", here / "hl7v2xml.dat", "2.3.1"},  // shipped, but not in this directory
      {"2.8", here / "hl7v2xml-2.7.1.dat", "2.7.1"},
      {"2.9", here / "hl7v2xml-2.7.1.dat", "2.7.1"},
      {"", here / "hl7v2xml.dat", "2.3.1"},
      {"x", here / "hl7v2xml.dat", "2.3.1"},
      {"2.5.1 ", here / "hl7v2xml.dat", "2.3.1"},
      {"../x", here / "hl7v2xml.dat", "2.3.1"},
      {"2.5/../../etc", here / "hl7v2xml.dat", "2.3.1"},
      {"2.5.1/../2.5.1", here / "hl7v2xml.dat", "2.3.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    const DictionaryChoice choice = chooseDictionary(here, row.version);
    EXPECT_EQ(choice.file, row.file.string());
    EXPECT_EQ(choice.version, row.chosen);
  }
  // With 2.7.1 gone the same request moves down to 2.6, so the substitute for 2.8 is found by
  // looking and is not a fixed name.
  std::filesystem::remove(here / "hl7v2xml-2.7.1.dat");
  EXPECT_EQ(chooseDictionary(here, "2.8").version, "2.6");  // the newest the directory holds
}

// A missing or a broken dictionary makes initialize() fail, and the converter then refuses every
// message. The output string keeps its text in each case.
TEST(HL72XmlConverterImpl, ConvertsNothingUninitialised) {
  HL72XmlConverterImpl converter;
  std::string xml = "kept";
  EXPECT_FALSE(converter.convert(kExampleMessage, xml));
  EXPECT_EQ(xml, "kept");
  EXPECT_FALSE(converter.initialize(std::string(), kNoAliases, kLibraryOptions));
  EXPECT_FALSE(converter.initialize("no such file", kNoAliases, kLibraryOptions));
  EXPECT_FALSE(converter.convert(kExampleMessage, xml));
  // A line without a blank has no name and model to separate, so the dictionary is rejected as a
  // whole.
  std::istringstream broken("NOBLANK\n");
  EXPECT_FALSE(converter.initialize(broken, kNoAliases, kLibraryOptions));
  EXPECT_FALSE(converter.convert(kExampleMessage, xml));
  EXPECT_EQ(xml, "kept");
}

// Unlike HL72XML, which replaces the string, this class adds its document behind the existing
// text. A refused header leaves the text as it was.
TEST(HL72XmlConverterImpl, AppendsToTheOutputAndRefusesBadHeadersUntouched) {
  HL72XmlConverterImpl converter;
  std::istringstream dictionary(kExampleDictionary);
  ASSERT_TRUE(converter.initialize(dictionary, kNoAliases, kLibraryOptions));
  std::string xml = "kept";
  EXPECT_TRUE(converter.convert(kExampleMessage, xml));
  EXPECT_EQ(xml, "kept" + std::string(kExampleDocument));
  xml = "kept";
  EXPECT_FALSE(converter.convert("MSH|^~", xml));
  EXPECT_EQ(xml, "kept");
  xml.clear();
  EXPECT_TRUE(converter.convert("MSH|^~\\&|||||||ACK\r", xml));
  EXPECT_EQ(xml.rfind("<HL7_MESSAGE xmlns=\"urn:hl7-org:v2xml\"><MSH>", 0), 0u) << xml;
}

// The alias row looks ADT_A08 up as ADT_A01: the root element takes the name of the alias target,
// while MSG.2 still says A08 as the message does.
TEST(HL72XmlConverterImpl, TakesItsOptionsAndAliases) {
  struct Row {
    StringMap aliases;
    StringMap options;
    std::string er7;
    std::string document;
  } rows[] = {
      {{},
       {{"hl7-namespace", "TRUE"}, {"other", "true"}},
       kExampleMessage,
       "<ADT_A01>" + std::string(kExampleDocument + 35)},
      {{}, {}, kExampleMessage, "<ADT_A01>" + std::string(kExampleDocument + 35)},
      {{{"ADT_A08", "ADT_A01"}},
       kLibraryOptions,
       "MSH|^~\\&|||||||ADT^A08\rPID|1\r",
       "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
       "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A08</MSG.2></MSH.9></MSH><PID><PID.1>1</PID.1></PID>"
       "</ADT_A01>"},
      // Strict: the line feed stops the conversion inside MSH-9, whose open elements close.
      {{},
       {{"strict-mode", "true"}},
       "MSH|^~\\&|||||||ADT^A01\r\nPID|1\r",
       "<ADT_A01><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9><MSG.1>ADT</MSG.1></MSH.9>"
       "</MSH></ADT_A01>"},
      {{}, {{"strict-mode", "true"}}, "MSH|^~\\&|||||||ADT^A01", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.er7);
    HL72XmlConverterImpl converter;
    // A new stream for every row, since reading a dictionary uses the stream up.
    std::istringstream dictionary(kExampleDictionary);
    ASSERT_TRUE(converter.initialize(dictionary, row.aliases, row.options));
    std::string xml;
    // An expected document stands for success, also for the strict row that stops at the line
    // feed: convert() returns true there because it has a closed document to hand over, whereas
    // convertER7 answers 1 for a stop. Only the strict message without a final terminator gives
    // false and no text.
    EXPECT_EQ(converter.convert(row.er7, xml), !row.document.empty());
    EXPECT_EQ(xml, row.document);
  }
}

}  // namespace
}  // namespace hl7
