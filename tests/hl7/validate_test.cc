// hl7::validate: one built message per rule kind in three versions, profiles key by key, bad
// profiles, and the findings of the traffic set and of the five builders' messages against
// reviewed fixtures (HL7XML_UPDATE_FIXTURES=1 writes them anew, for review).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HL7XML.h"
#include "hl7_validate.h"

namespace {

// "path severity rule" per finding, one a line: what the tables below expect.
std::string Summary(const hl7::ValidationReport& report) {
  // Findings keep the order of the report, so a comparison with this text checks their order as
  // well as their content. A report without findings gives the empty string.
  std::string out;
  for (const hl7::Finding& finding : report.findings) {
    out += finding.path + " " + hl7::severityName(finding.severity) + " " + finding.rule + "\n";
  }
  return out;
}

// The fixtures' lines: the tool's form, one finding a line.
std::string Lines(const hl7::ValidationReport& report) {
  // Unlike the summary above, this form carries the finding's full text in place of its rule name,
  // which also makes it the useful thing to print when an expectation fails.
  std::string out;
  for (const hl7::Finding& finding : report.findings) {
    out += finding.path + "  " + hl7::severityName(finding.severity) + "  " + finding.text + "\n";
  }
  return out;
}

// Ends every segment with CR, the last one included. The pointers are read only during the call,
// so a caller may pass c_str() of a temporary string: it lives until the end of the full
// expression.
std::string Segments(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r";
  return text;
}

// The expected text is compared whole with Summary(), so an unexpected extra finding fails the
// case too. An empty text means that the message must give no finding.
struct Case {
  std::string name;
  std::string message;
  const char* expected;
};

// MSH-12 has to stay the last field of these three headers, since RuleCases() takes the version
// from the text after the last bar. The 2.3.1 header leaves MSH-9.3 out; the other two name the
// structure there.
const char kMsh231[] = "MSH|^~\\&|AN|LAB|LIS|HOSP|20240311091500||ORU^R01|C1|P|2.3.1";
const char kMsh251[] = "MSH|^~\\&|AN|LAB|LIS|HOSP|20240311091500||ORU^R01^ORU_R01|C1|P|2.5.1";
const char kMsh27[] = "MSH|^~\\&|AN|LAB|LIS|HOSP|20240311091500||ORU^R01^ORU_R01|C1|P|2.7";

// Builds the same messages once per header, so a rule has to give the same finding in all three
// versions. Each message departs from the clean one in what its name says, which keeps the
// expected text to one line at most.
std::vector<Case> RuleCases() {
  std::vector<Case> cases;
  for (const char* msh : {kMsh231, kMsh251, kMsh27}) {
    // For a header ending in "|P|2.5.1" this is "2.5.1"; it only labels the case.
    const std::string v = std::string(msh).substr(std::string(msh).rfind('|') + 1);
    // Holds references to cases and to this round's v, so it must not be used outside the loop
    // body.
    auto add = [&](const std::string& name, std::string message, const char* expected) {
      cases.push_back(Case{v + " " + name, std::move(message), expected});
    };
    add("clean", Segments({msh, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5.8|||N|||F"}),
        "");
    add("required segment", Segments({msh, "PID|1||M1||Doe^J", "OBX|1|NM|GLU||5.8|||N|||F"}),
        "OBR error segment-required\n");
    // PV1 stands after OBX here. The finding names the segment that comes too late, not the ones
    // before it.
    add("segment order",
        Segments({msh, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N|||F", "PV1|1|O"}),
        "PV1 error segment-order\n");
    // The path gets an index, PID[2], because the message holds more than one PID; the cases with
    // a single one expect the bare name.
    add("segment repetition",
        Segments({msh, "PID|1||M1||Doe^J", "PID|2||M2||Roe^K", "OBR|1|||CBC"}),
        "PID[2] error segment-repetition\n");
    // An extra segment between PID and OBR is only information, and must not make the OBR after it
    // count as missing or out of order.
    add("Z-segment", Segments({msh, "PID|1||M1||Doe^J", "ZPI|x", "OBR|1|||CBC"}),
        "ZPI information segment-z\n");
    add("unknown segment", Segments({msh, "PID|1||M1||Doe^J", "QQQ|x", "OBR|1|||CBC"}),
        "QQQ information segment-unknown\n");
    // The OBX stops after OBX-8, so OBX-11 is absent altogether rather than present and empty.
    add("required field", Segments({msh, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N"}),
        "OBX-11 error field-required\n");
    // F and C each pass the table check; only their number is wrong, so a single finding is
    // expected.
    add("field repetition",
        Segments({msh, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N|||F~C"}),
        "OBX-11 error field-repetition\n");
    // OBX-2 says NM, so OBX-5 is read as a number, and a decimal comma does not fit one.
    add("number format",
        Segments({msh, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5,8|||N|||F"}),
        "OBX-5 error field-format\n");
    add("sequence number", Segments({msh, "PID|1x||M1||Doe^J", "OBR|1|||CBC"}),
        "PID-1 error field-format\n");
    // Eight digits are not enough: 30 February has the right form but is no day of the calendar.
    add("date", Segments({msh, "PID|1||M1||Doe^J||20230230", "OBR|1|||CBC"}),
        "PID-7 error field-format\n");
    // Twelve digits reach to the minute, and the zone is a sign with four digits. The next case
    // gives the zone two digits only and is refused.
    add("time stamp with zone",
        Segments({msh, "PID|1||M1||Doe^J||197001011230+0100", "OBR|1|||CBC"}), "");
    add("bad zone", Segments({msh, "PID|1||M1||Doe^J||197001011230+99", "OBR|1|||CBC"}),
        "PID-7 error field-format\n");
    add("table", Segments({msh, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N|||Z"}),
        "OBX-11 error field-table\n");
    // The severity depends on the table: a value outside this one is a warning, while the OBX-11
    // case above is an error.
    add("user table", Segments({msh, "PID|1||M1||Doe^J||19700101|Q", "OBR|1|||CBC"}),
        "PID-8 warning field-table\n");
    // Turns the P of MSH-11 into Q. The edited header is a temporary that lives until Segments()
    // has copied it. The path goes down to the component, MSH-11.1, as it is the component that
    // has the table.
    add("component table",
        Segments({std::string(msh).replace(std::string(msh).find("|P|"), 3, "|Q|").c_str(),
                  "PID|1||M1||Doe^J", "OBR|1|||CBC"}),
        "MSH-11.1 error field-table\n");
  }
  return cases;
}

// Sixteen messages in three versions make 48 reports. EXPECT rather than ASSERT lets the remaining
// cases run after a failure, and the case name shows which version differs.
TEST(Validate, EachRuleKindInThreeVersions) {
  for (const Case& c : RuleCases()) {
    const hl7::ValidationReport report = hl7::validate(c.message);
    EXPECT_EQ(Summary(report), c.expected) << c.name << "\n" << Lines(report);
  }
}

// Rule kinds that only some versions or segments have, each in one version.
TEST(Validate, RuleKindsOfOneVersion) {
  // The ORU^Z99 message has no OBR, yet only the structure warning is expected: without a known
  // structure no segment is reported as missing. In the time case 2460 fails as a clock time, and
  // in the date case 20241301 fails for its month 13. In the last case PID-3 holds two quote
  // characters, which satisfies the rule that the field be filled.
  const Case cases[] = {
      {"unknown structure",
       Segments({"MSH|^~\\&|A|B|||20240101||ORU^Z99|1|P|2.3.1", "PID|1||M1||Doe"}),
       "MSH-9 warning structure-unknown\n"},
      {"backward-compatible field", Segments({kMsh27, "PID|1|X1|M1||Doe^J", "OBR|1|||CBC"}),
       "PID-2 information field-withdrawn\n"},
      {"coded value with components",
       Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N^X|||F"}),
       "OBX-8 error field-format\n"},
      {"time", Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|TM|T||2460|||N|||F"}),
       "OBX-5 error field-format\n"},
      {"date as OBX-2 types it",
       Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|DT|D||20241301|||N|||F"}),
       "OBX-5 error field-format\n"},
      {"null is a value", Segments({kMsh231, "PID|1||\"\"||Doe^J", "OBR|1|||CBC"}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Summary(hl7::validate(c.message)), c.expected) << c.name << "\n"
                                                             << Lines(hl7::validate(c.message));
  }
}

// F is OBX-11 and seven bars follow it, so x lands in OBX-18. The empty fields between them give
// no finding.
TEST(Validate, AFieldBeyondTheDefinitionIsInformation) {
  EXPECT_EQ(Summary(hl7::validate(Segments(
                {kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N|||F|||||||x"}))),
            "OBX-18 information field-beyond\n");
}

// Twenty letters just fit OBX-4. The second message adds the escape \T\, which stands for one
// character and makes 21.
TEST(Validate, LengthIsOfTheFieldWithEscapesAsOneCharacter) {
  const std::string id(20, 'A');
  EXPECT_EQ(Summary(hl7::validate(Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC",
                                            ("OBX|1|NM|GLU|" + id + "|5|||N|||F").c_str()}))),
            "");
  EXPECT_EQ(Summary(hl7::validate(Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC",
                                            ("OBX|1|NM|GLU|" + id + "\\T\\|5|||N|||F").c_str()}))),
            "OBX-4 error field-length\n");
}

// Only the chosen version is looked at, so it does not matter that these short messages break
// other rules. The last two rows pin the choice for versions without rules of their own: 2.9 is
// checked as 2.7.1, and 9.9 as 2.3.1.
TEST(Validate, VersionChosenByMsh12AsTheConverterChoosesItsFile) {
  EXPECT_EQ(hl7::validate(Segments({kMsh231, "PID|1"})).version, "2.3.1");
  EXPECT_EQ(hl7::validate(Segments({kMsh251, "PID|1"})).version, "2.5.1");
  EXPECT_EQ(hl7::validate(Segments({"MSH|^~\\&|||||||ACK|1|P|2.9", "MSA|AA|1"})).version, "2.7.1");
  EXPECT_EQ(hl7::validate(Segments({"MSH|^~\\&|||||||ACK|1|P|9.9", "MSA|AA|1"})).version, "2.3.1");
}

TEST(Validate, FindingsCarryValueExpectedAndText) {
  const hl7::ValidationReport report =
      hl7::validate(Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||5|||N|||F",
                              "OBX|2|NM|K||4|||N|||Z"}));
  // Has to be an ASSERT, because the next line takes the first element.
  ASSERT_EQ(report.findings.size(), 1u);
  const hl7::Finding& finding = report.findings[0];
  EXPECT_EQ(finding.path, "OBX[2]-11");
  EXPECT_EQ(finding.value, "Z");
  EXPECT_EQ(finding.expected, "table 0085");
  EXPECT_EQ(finding.text, "value \"Z\" not in table 0085 (observation result status)");
  EXPECT_EQ(report.errors(), 1u);
  EXPECT_EQ(report.structure, "ORU_R01");
  // The searched text spans three neighbouring keys, so it also pins their order in the JSON:
  // path, rule, value.
  EXPECT_NE(report.toJson().find("\"path\":\"OBX[2]-11\",\"rule\":\"field-table\",\"value\":\"Z\""),
            std::string::npos);
}

// Validation walks the model's own index: after changes, and over LF lines with empty ones
// between, it finds what it finds in the text the model encodes.
TEST(Validate, AChangedModelIsCheckedAsItsTextReads) {
  // LF segment ends with an empty line after the header: the empty line must neither count as a
  // segment nor shift the numbering.
  std::optional<hl7::Message> message = hl7::Message::parse(
      std::string(kMsh231) + "\n\nPID|1||M1||Doe^J\nOBR|1|||CBC\nOBX|1|NM|GLU||5|||N|||F\n");
  ASSERT_TRUE(message);
  EXPECT_EQ(Summary(hl7::validate(*message)), "");
  // The message has one OBX, so this adds a second that holds field 11 alone. That is why its
  // missing OBX-3 is expected below beside the bad Z.
  ASSERT_TRUE(message->set("OBX[2]-11", "Z"));
  ASSERT_TRUE(message->set("PID-1", "1x"));
  ASSERT_TRUE(message->addSegment("ZPI"));
  const std::string expected =
      "PID-1 error field-format\nOBX[2]-3 error field-required\n"
      "OBX[2]-11 error field-table\nZPI information segment-z\n";
  // Comparing the two ways first shows whether they disagree with each other; the next line then
  // checks both against the fixed text. The findings follow the segments, not the order of the
  // changes: PID-1 was set second and comes first.
  EXPECT_EQ(Summary(hl7::validate(*message)), Summary(hl7::validate(message->encode())));
  EXPECT_EQ(Summary(hl7::validate(*message)), expected) << Lines(hl7::validate(*message));
}

// Text without a message header still gives a report, with the failure as its single finding, so
// callers need no separate path for unreadable input.
TEST(Validate, TextThatIsNoMessageIsOneParseError) {
  const hl7::ValidationReport report = hl7::validate(std::string_view("hello"));
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].rule, "parse");
}

TEST(Validate, SharedRulesFromManyThreads) {
  const std::string message =
      Segments({kMsh251, "PID|1||M1||Doe^J", "OBR|1|||CBC", "OBX|1|NM|GLU||x|||N|||F"});
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized until they are joined: each thread writes its
  // own element, so no lock is needed.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = Summary(hl7::validate(message)); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "OBX-5 error field-format\n");
}

// --- profiles -----------------------------------------------------------------------------

const char kProfile[] = R"({
  "name": "LIS interface",
  "messages": {
    "ORU^R01": {
      "requiredSegments": ["ORC"],
      "fields": {
        "MSH-4": {"fixed": "LAB01"},
        "PID-3": {"required": true},
        "PID-19": {"forbidden": true},
        "OBX-11": {"allowed": ["F", "C"]},
        "OBX-3.1": {"pattern": "[A-Z]{2,5}", "maxLength": 4}
      }
    },
    "*": {"fields": {"MSH-10": {"maxLength": 3}}}
  }
})";

// The message breaks each key of the profile once. C1234 has five characters where the "*" entry
// allows three, so that entry applies beside the one for ORU^R01. GLUCO fits the pattern but
// exceeds four characters; g is short enough but fails the pattern. PID-3 is reported twice, by
// the version's rules and by the profile. The missing ORC comes last, after the findings on
// segments that are present.
TEST(Profile, EachKeyGivesItsFinding) {
  std::string error;
  const std::optional<hl7::Profile> profile = hl7::Profile::parse(kProfile, &error);
  ASSERT_TRUE(profile) << error;
  const std::string message =
      Segments({"MSH|^~\\&|AN|LAB|LIS|HOSP|20240311091500||ORU^R01|C1234|P|2.3.1",
                "PID|1||||Doe^J||||||||||||||123", "OBR|1|||CBC", "OBX|1|NM|GLUCO||5|||N|||P",
                "OBX|2|NM|g||5|||N|||F"});
  const hl7::ValidationReport report = hl7::validate(message, &*profile);
  EXPECT_EQ(Summary(report),
            "MSH-4 error profile-fixed\n"
            "MSH-10 error profile-length\n"
            "PID-3 error field-required\n"
            "PID-3 error profile-required\n"
            "PID-19 error profile-forbidden\n"
            "OBX[1]-3.1 error profile-length\n"
            "OBX[1]-11 error profile-allowed\n"
            "OBX[2]-3.1 error profile-pattern\n"
            "ORC error profile-segment\n")
      << Lines(report);
  for (const hl7::Finding& finding : report.findings) {
    // The rfind from position 0 is a starts-with test, so the flag has to be true for profile
    // rules and false for the version's own.
    EXPECT_EQ(finding.fromProfile, finding.rule.rfind("profile-", 0) == 0) << finding.rule;
  }
}

// ACK^R01 has no entry, so neither the required ORC nor the fixed MSH-4 applies. The "*" entry
// still does, and its limit of three characters is met by C1.
TEST(Profile, OtherMessageTypesAreLeftAlone) {
  const std::optional<hl7::Profile> profile = hl7::Profile::parse(kProfile);
  ASSERT_TRUE(profile);
  const hl7::ValidationReport report = hl7::validate(
      Segments({"MSH|^~\\&|AN|LAB|LIS|HOSP|20240311091500||ACK^R01|C1|P|2.3.1", "MSA|AA|C1"}),
      &*profile);
  EXPECT_EQ(Summary(report), "");
}

// Each error begins with the dotted way to the offending key, or with "profile" when the text as a
// whole is at fault.
TEST(Profile, BadProfilesNameTheKey) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"[1]", "profile: expected an object"},
      {"{\"messages\": {\"ORU^R01\": {\"fields\": {\"OBX-11\": {\"allowed\": \"F\"}}}}}",
       "messages.ORU^R01.fields.OBX-11.allowed: expected an array of texts"},
      {"{\"messages\": {\"ORU^R01\": {\"fields\": {\"OBX-11\": {\"alowed\": []}}}}}",
       "messages.ORU^R01.fields.OBX-11.alowed: unknown key (required, forbidden, fixed, allowed, "
       "pattern, maxLength)"},
      {"{\"messages\": {\"ORU^R01\": {\"fields\": {\"OBX\": {}}}}}",
       "messages.ORU^R01.fields.OBX: not a path"},
      {"{\"messages\": {\"ORU^R01\": {\"fields\": {\"OBX-3\": {\"pattern\": \"(\"}}}}}",
       "messages.ORU^R01.fields.OBX-3.pattern: not a regular expression"},
      {"{\"messages\": {\"ORU^R01\": {\"fields\": {\"OBX-3\": {\"maxLength\": 0}}}}}",
       "messages.ORU^R01.fields.OBX-3.maxLength: expected a whole number"},
      {"{\"messages\": {\"ORU^R01\": {\"segments\": []}}}",
       "messages.ORU^R01.segments: unknown key"},
      {"{\"messages\": {", "profile: not JSON (line 1:"},
      {"{\"nme\": 1}", "nme: unknown key"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(hl7::Profile::parse(c.json, &error)) << c.json;
    // Compares the beginning only, so that a row may leave out what follows, such as the column of
    // a JSON error.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.json << "\n" << error;
  }
  std::string error;
  // 300 characters exceed the pattern limit of 256.
  EXPECT_FALSE(hl7::Profile::parse("{\"messages\":{\"*\":{\"fields\":{\"OBX-3\":{\"pattern\":\"" +
                                       std::string(300, 'a') + "\"}}}}}",
                                   &error));
  EXPECT_NE(error.find("longer than 256"), std::string::npos);
  // The brackets balance, so the text is valid JSON and depth is the complaint. The outer value is
  // also not an object, but the nesting limit is met first, while the text is still being read.
  EXPECT_FALSE(hl7::Profile::parse(std::string(200, '[') + std::string(200, ']'), &error));
  EXPECT_NE(error.find("32 deep"), std::string::npos);
}

// A run of 40 a's can be cut into pieces of one and two in 165,580,141 ways, for a single group
// alone, and no c ever follows. A matcher that backtracks through them all would not finish in
// useful time; validation must still return, with one finding for the pattern.
TEST(Profile, ACostlyPatternIsAWarningNotAHang) {
  const std::optional<hl7::Profile> profile = hl7::Profile::parse(
      R"({"messages":{"*":{"fields":{"OBX-3":{"pattern":"(a|aa)*(a|aa)*(a|aa)*(a|aa)*c"}}}}})");
  ASSERT_TRUE(profile);
  const std::string message =
      Segments({kMsh231, "PID|1||M1||Doe^J", "OBR|1|||CBC",
                ("OBX|1|NM|" + std::string(40, 'a') + "||5|||N|||F").c_str()});
  const hl7::ValidationReport report = hl7::validate(message, &*profile);
  ASSERT_EQ(report.findings.size(), 1u) << Lines(report);
  EXPECT_EQ(report.findings[0].rule, "profile-pattern");
}

// --- fixtures -----------------------------------------------------------------------------

void CompareWithFixture(const std::string& actual, const std::string& fixture) {
  const std::string file = std::string(HL7XML_VALIDATION_FIXTURES) + "/" + fixture;
  if (std::getenv("HL7XML_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str())
      << "fixture " << file << " differs; HL7XML_UPDATE_FIXTURES=1 rewrites it";
}

// A heading and then the findings, for example "== x (v2.3.1 ORU_R01): 1 errors, 0 warnings, 0
// information". The heading appears for messages without findings too, so the fixture also records
// which ones gave none.
std::string Described(const std::string& name, const hl7::ValidationReport& report) {
  return "== " + name + " (v" + report.version + " " + report.structure +
         "): " + std::to_string(report.errors()) + " errors, " +
         std::to_string(report.count(hl7::Severity::warning)) + " warnings, " +
         std::to_string(report.count(hl7::Severity::information)) + " information\n" +
         Lines(report);
}

TEST(Validate, TrafficSetFindings) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(HL7XML_TRAFFIC_DIR))
    files.push_back(entry.path());
  // Directory iteration has no fixed order; without the sort the same findings could come out in
  // another order and fail the comparison.
  std::sort(files.begin(), files.end());
  std::string out;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out += Described(file.filename().string(), hl7::validate(text.str()));
  }
  CompareWithFixture(out, "validation_traffic.txt");
}

// Copies the text before handing the builder's buffer back, so text must not be used after this
// call. A null result becomes an empty string, which validation then reports on like any other
// text.
std::string Released(const char* text) {
  std::string copy = text == nullptr ? std::string() : std::string(text);
  CHL7XML().HL7XMLDelete(const_cast<char*>(text));
  return copy;
}

// Cuts text that is too long to size - 1 characters and always ends it with a zero. Pass sizeof of
// the array itself, not of a pointer to it.
void Put(char* field, std::size_t size, const char* text) {
  std::snprintf(field, size, "%s", text);
}

TEST(Validate, BuildersMessagesInV231) {
  CHL7XML hl7;
  // Value-initialised, so every field not filled below is zero or an empty text rather than stray
  // memory.
  _HL7SamInfo sample{};
  Put(sample.FillerOrderNo, sizeof sample.FillerOrderNo, "S-100");
  Put(sample.PatientName, sizeof sample.PatientName, "Doe");
  Put(sample.Sex, sizeof sample.Sex, "F");
  Put(sample.PatientIdInternal, sizeof sample.PatientIdInternal, "P-1");
  Put(sample.PatientIdExternal, sizeof sample.PatientIdExternal, "E-1");
  sample.BirthDate = 19700101;
  // Has to agree with the entries of Items filled below, here 0 and 1.
  sample.ItemCount = 2;
  Put(sample.Items[0].ItemCode, sizeof sample.Items[0].ItemCode, "GLU");
  Put(sample.Items[0].ResultValue, sizeof sample.Items[0].ResultValue, "5.8");
  Put(sample.Items[1].ItemCode, sizeof sample.Items[1].ItemCode, "K");
  Put(sample.Items[1].ResultValue, sizeof sample.Items[1].ResultValue, "4.1");
  char controlId[] = "C1";
  char code[] = "AA";
  char empty[] = "";
  char sampleId[] = "S-100";
  // Each result is copied and released before the next builder is called. The order of the rows is
  // the order of the fixture, so moving one changes the expected file.
  const std::pair<const char*, std::string> messages[] = {
      {"ORU^R01", Released(hl7.ORU_R01SAMmsgHL7(sample, 1))},
      {"ACK", Released(hl7.ACKmsgHL7("R01", controlId, code, empty, 0))},
      {"QRY^Q02",
       Released(hl7.QRY_Q02msgHL7(7, sampleId, "20240101000000", "20240102000000", "C2"))},
      {"QCK^Q02", Released(hl7.QCK_Q02msgHL7("Q02", "C2", "OK"))},
      {"DSR^Q03",
       Released(hl7.DSR_Q03msgHL7(7, "OK", sampleId, sample, "20240101000000", "20240102000000"))},
  };
  std::string out;
  for (const auto& [name, text] : messages) out += Described(name, hl7::validate(text));
  CompareWithFixture(out, "validation_builders.txt");
}

}  // namespace
