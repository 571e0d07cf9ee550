// The dictionary file, the content-model language and the walk over parsed models.
#include "hl7/dictionary.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "hl7/example_dictionary.h"
#include "support/scratch_directory.h"

namespace hl7 {
namespace {

using hl7xml_test::ScratchDirectory;

// Records every event of the walk as text; returns scripted results and parses nested models
// with the same parser, as the converter does.
class RecordingHandler : public ContentHandler {
 public:
  // The handler registers itself with the parser, which then calls back into this object, so the
  // tests declare the parser first and keep both alive for the whole walk.
  explicit RecordingHandler(ElementParser& parser) : parser_(parser) { parser.setHandler(this); }

  // The nested parse runs inside the event, on the same parser, before this method returns. Its
  // result becomes the result of the element, and a name with an entry in models never reaches the
  // scripted results.
  int startElement(Element& e) override {
    events.push_back("<" + describe(e));
    const auto nested = models.find(e.name);
    if (nested != models.end()) return record(parser_.parse(nested->second, e.name));
    return scripted(e.name);
  }
  int endElement(Element&) override { return 0; }
  // The name arrives without its "%", so the sign is put back for both lookups. The nested parse
  // gets the key itself as its name, which is why the sequence of type T shows up as "(%T" and not
  // as "(T".
  int startComplexType(Element& e) override {
    events.push_back("%" + describe(e));
    const auto nested = models.find("%" + e.name);
    if (nested != models.end()) return record(parser_.parse(nested->second, nested->first));
    return scripted("%" + e.name);
  }
  int endComplexType(Element& e) override {
    events.push_back("/%" + e.name);
    return 0;
  }
  int startSequence(Sequence& s) override {
    events.push_back("(" + describe(s));
    return 0;
  }
  // The " #" mark records that the sequence was no longer empty when it ended, so the tests can
  // see from the event alone whether content was found.
  int endSequence(Sequence& s) override {
    events.push_back(")" + s.name + (s.empty ? "" : " #"));
    return 0;
  }

  std::vector<std::string> events;
  std::map<std::string, std::string> models;       // parsed from inside the event
  std::map<std::string, std::deque<int>> results;  // per name, one result per event; else 0
  // A result is added only after its nested parse has returned, so the innermost parse comes first
  // and the outermost last.
  std::vector<int> nestedResults;

 private:
  // The text is the name, "?" if optional, "+" if repeatable, then the group and type depths. A
  // particle written B* is both, so at the first group level it reads "B?+ g1 t0".
  static std::string describe(const Element& e) {
    return e.name + (e.optional ? "?" : "") + (e.repeatable ? "+" : "") + " g" +
           std::to_string(e.groupDepth) + " t" + std::to_string(e.typeDepth);
  }
  // Each call uses up one result. A name that was never scripted gets an empty queue from the map
  // and so answers 0, as does a queue that has run dry.
  int scripted(const std::string& name) {
    std::deque<int>& queue = results[name];
    if (queue.empty()) return 0;
    const int result = queue.front();
    queue.pop_front();
    return result;
  }
  int record(int result) {
    nestedResults.push_back(result);
    return result;
  }

  ElementParser& parser_;
};

using Events = std::vector<std::string>;

// A group without a name of its own is reported as @@@UNNAMED@@@, one group level deeper than its
// parent. Blanks and tabs around particles leave no trace in the events. A bare type such as %HD
// opens no group, hence its depth g0.
TEST(ElementParser, ParticlesCarryTheirModifiersAndDepths) {
  struct Row {
    const char* model;
    Events events;
  } rows[] = {
      {"(A?,B*,C+)", {"(X g1 t0", "<A? g1 t0", "<B?+ g1 t0", "<C+ g1 t0", ")X"}},
      {"((A,B)?,C)",
       {"(X g1 t0", "(@@@UNNAMED@@@? g2 t0", "<A g2 t0", "<B g2 t0", ")@@@UNNAMED@@@", "<C g1 t0",
        ")X"}},
      {"(#PCDATA)", {"(X g1 t0", "<PCDATA g1 t0", ")X"}},
      {"(A, B)", {"(X g1 t0", "<A g1 t0", "<B g1 t0", ")X"}},
      {"(A ,B)", {"(X g1 t0", "<A g1 t0", "<B g1 t0", ")X"}},
      {"\t(A,\tB )* ", {"(X?+ g1 t0", "<A g1 t0", "<B g1 t0", ")X"}},
      {"(A.1,b-2,c_3)", {"(X g1 t0", "<A.1 g1 t0", "<b-2 g1 t0", "<c_3 g1 t0", ")X"}},
      {"%HD", {"%HD g0 t0", "/%HD"}},
      {" %HD more words", {"%HD g0 t0", "/%HD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    ElementParser parser;
    RecordingHandler handler(parser);
    EXPECT_EQ(parser.parse(row.model, "X"), 0);
    EXPECT_EQ(handler.events, row.events);
  }
}

// The code depends on how the model begins: text after "%" gives kSyntaxError, a text with neither
// "(" nor "%" gives kNotAModel, and a faulty group gives kGroupError. The walked column separates
// errors found before any event from those found behind the closed group, as in "(A)x".
TEST(ElementParser, ReportsBadModelsWithTheirCodes) {
  struct Row {
    const char* model;
    int result;
    bool walked;  // the walk ran before the error was found
  } rows[] = {
      {"()", kGroupError, false},
      {"(A,)", kGroupError, false},
      {"(A", kGroupError, false},
      {"(A\tB)", kGroupError, false},
      {"(A;B)", kGroupError, false},
      {"(A)x", kGroupError, true},
      {"(A)?)", 0, true},
      {"A", kNotAModel, false},
      {"", kNotAModel, false},
      {"  ", kNotAModel, false},
      {"%HD)", kSyntaxError, false},
      {"%H\tD", kSyntaxError, false},
      // A particle names an element: no name may start with a digit, "." or "-".
      {"(1A)", kGroupError, false},
      {"(A,.B)", kGroupError, false},
      {"(-A?)", kGroupError, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    ElementParser parser;
    RecordingHandler handler(parser);
    EXPECT_EQ(parser.parse(row.model, "X"), row.result);
    EXPECT_EQ(!handler.events.empty(), row.walked);
  }
}

TEST(ElementParser, RepeatsWhileTheHandlerReportsFurtherOccurrences) {
  ElementParser parser;
  RecordingHandler handler(parser);
  // The third result for A is never fetched. The first has both bits and causes a repeat, the
  // second has only kContentFound and ends the loop.
  handler.results["A"] = {kContentFound | kFurtherOccurrence, kContentFound, kFurtherOccurrence};
  handler.results["B"] = {kFurtherOccurrence, kFurtherOccurrence};
  // A repeats once (its second result lacks bit 2); B is not repeatable.
  EXPECT_EQ(parser.parse("(A+,B)", "X"), kContentFound | kFurtherOccurrence);
  EXPECT_EQ(handler.events, (Events{"(X g1 t0", "<A+ g1 t0", "<A+ g1 t0", "<B g1 t0", ")X #"}));
}

// S itself carries no "+", so it is asked once per pass and the group around it does the
// repeating. All three passes lie between one start and one end event of the group. The third pass
// ends the loop because a further occurrence without content is not enough to go on.
TEST(ElementParser, RepeatsAGroupWhilePassesFindContent) {
  ElementParser parser;
  RecordingHandler handler(parser);
  // Pass 1 and 2 find content and a further occurrence; pass 3 a further occurrence only.
  handler.results["S"] = {kContentFound | kFurtherOccurrence, kContentFound | kFurtherOccurrence,
                          kFurtherOccurrence};
  EXPECT_EQ(parser.parse("(H,(S)+)", "X"), kContentFound);
  EXPECT_EQ(handler.events, (Events{"(X g1 t0", "<H g1 t0", "(@@@UNNAMED@@@+ g2 t0", "<S g2 t0",
                                    "<S g2 t0", "<S g2 t0", ")@@@UNNAMED@@@ #", ")X #"}));
}

// A negative result from an element ends the walk at once: B is not visited and X gets no end
// event. The parser turns the -7 into kGroupError, whereas a model that is a bare type hands the
// -9 through unchanged.
TEST(ElementParser, HandlerErrorsStopTheWalk) {
  ElementParser parser;
  RecordingHandler handler(parser);
  handler.results["A"] = {-7};
  handler.results["%T"] = {-9};
  EXPECT_EQ(parser.parse("(A,B)", "X"), kGroupError);
  EXPECT_EQ(handler.events, (Events{"(X g1 t0", "<A g1 t0"}));
  EXPECT_EQ(parser.parse("%T", "X"), -9);
}

// A leads to %T, whose model holds T.1, whose model is (U,V): the group depth climbs from 1 to 3,
// and the type depth becomes 1 inside T. The final "<B g1 t0" shows that the outer parse resumes
// at its own place in its own text with its depths restored.
TEST(ElementParser, NestedParsesKeepTheirOwnTextAndShareTheDepths) {
  ElementParser parser;
  RecordingHandler handler(parser);
  handler.models = {{"A", "%T"}, {"%T", "(T.1,T.2)"}, {"T.1", "(U,V)"}};
  EXPECT_EQ(parser.parse("(A,B)", "X"), 0);
  EXPECT_EQ(handler.events,
            (Events{"(X g1 t0", "<A g1 t0", "%T g1 t0", "(%T g2 t1", "<T.1 g2 t1", "(T.1 g3 t1",
                    "<U g3 t1", "<V g3 t1", ")T.1", "<T.2 g2 t1", ")%T", "/%T", "<B g1 t0", ")X"}));
}

// A contains itself directly and B by way of its type, so only the nesting limit ends these walks.
// The innermost parse reports kNestingTooDeep, and the groups around it turn that into
// kGroupError, which is all the outer caller sees. The last check nests 1000 groups within a
// single text instead.
TEST(ElementParser, StopsModelsThatNestWithoutEnd) {
  ElementParser parser;
  RecordingHandler handler(parser);
  handler.models = {{"A", "(A)"}, {"B", "%B"}, {"%B", "(B)"}};
  EXPECT_EQ(parser.parse("(A)", "X"), kGroupError);
  ASSERT_FALSE(handler.nestedResults.empty());
  EXPECT_EQ(handler.nestedResults.front(), kNestingTooDeep);
  // Without the clear, front() would still be the innermost result of the walk over A.
  handler.nestedResults.clear();
  EXPECT_EQ(parser.parse("(B)", "X"), kGroupError);
  EXPECT_EQ(handler.nestedResults.front(), kNestingTooDeep);
  EXPECT_EQ(parser.parse(std::string(1000, '(') + "A" + std::string(1000, ')'), "X"), kGroupError);
}

// What a parser that has walked these models before gives, against a parser that has not.
struct Walked {
  int result;
  Events events;
};
// Events are cleared first, so the returned list holds this walk alone even when one handler
// serves several walks.
Walked WalkOf(ElementParser& parser, RecordingHandler& handler, const std::string& model) {
  handler.events.clear();
  const int result = parser.parse(model, "X");
  return {result, handler.events};
}

// With depth 8, E0 leads through E1 to E8, whose model is the kept one, opened at group depth 10
// with its inner group at 11. The steps shrink to 1 from 56 on, to cover the depths at which only
// part of the kept model still fits.
TEST(ElementParser, AModelParsedAgainWalksAsAFreshParse) {
  const std::string kept = "(A+,(B,C?)*,D)";
  // Wrappers that nest the kept model ever deeper, up to where it nests too deep.
  for (int depth = 0; depth <= kMaxNesting; depth += depth < 56 ? 8 : 1) {
    SCOPED_TRACE(depth);
    std::map<std::string, std::string> models = {{"E" + std::to_string(depth), kept}};
    for (int i = 0; i < depth; ++i) {
      models["E" + std::to_string(i)] = "(E" + std::to_string(i + 1) + ")";
    }
    ElementParser fresh;
    RecordingHandler freshHandler(fresh);
    freshHandler.models = models;
    const Walked expected = WalkOf(fresh, freshHandler, "(E0)");

    ElementParser again;
    RecordingHandler againHandler(again);
    againHandler.models = models;
    // These walks have the parser meet the kept model at group depth 1 first. Nothing it retains
    // from them may bring along that depth or bypass the nesting limit when the same text turns up
    // deep inside the wrappers.
    for (int i = 0; i < 3; ++i) WalkOf(again, againHandler, kept);
    const Walked walked = WalkOf(again, againHandler, "(E0)");
    EXPECT_EQ(walked.result, expected.result);
    EXPECT_EQ(walked.events, expected.events);
    EXPECT_EQ(WalkOf(again, againHandler, "(E0)").events, expected.events);
  }
}

TEST(ElementParser, ParsesNothingWithoutAHandler) {
  ElementParser parser;
  EXPECT_EQ(parser.parse("(A)", "X"), kHandlerError);
}

// Every other member is set away from its default first, so a member copied by mistake would show.
// The type name comes from the class, not from the copied data.
TEST(Element, CopyCarriesTheNameOnly) {
  Element original;
  original.name = "PID.3";
  original.repeatable = original.optional = original.opened = true;
  original.empty = false;
  original.groupDepth = original.typeDepth = original.mark = 2;
  original.attributes = "a=\"1\"";
  original.data = "value";
  const Element copy(original);
  EXPECT_EQ(copy.name, "PID.3");
  EXPECT_FALSE(copy.repeatable || copy.optional || copy.opened);
  EXPECT_TRUE(copy.empty);
  EXPECT_EQ(copy.groupDepth + copy.typeDepth + copy.mark, 0);
  EXPECT_EQ(copy.attributes + copy.data, "");
  EXPECT_EQ(copy.typeName(), "Element");
  EXPECT_EQ(Sequence().typeName(), "Sequence");
}

// Model and attributes are settled separately: after "X (A)" a later "X (B) attr" loses its model
// but still supplies the missing attributes. The blank alone separates the parts, so a tab belongs
// to the name, and two blanks in a row mean an empty model.
TEST(HL7Dictionary, ReadsEntriesFirstLineWins) {
  struct Row {
    const char* file;
    const char* name;
    const char* model;
    const char* attributes;
  } rows[] = {
      {"X (A,B)\nX (C)\n", "X", "(A,B)", ""},
      {"X (A)\nX (B) attr\n", "X", "(A)", "attr"},
      {"X (A) one\nX (B) two\n", "X", "(A)", "one"},
      {"X (A) a=\"1\" b='2'\n", "X", "(A)", "a=\"1\" b='2'"},
      {"X \n", "X", "", ""},
      {"X  attr only\n", "X", "", "attr only"},
      {"X (A) \n", "X", "(A)", ""},
      {"\n\nX (A)\n\n", "X", "(A)", ""},
      {"X (A)", "X", "(A)", ""},
      {"X (A)\r\nY (B) t\r\n", "X", "(A)", ""},
      {"X (A)\r\nY (B) t\r\n", "Y", "(B)", "t"},
      {"%HD (HD.1?,HD.2?)\n", "%HD", "(HD.1?,HD.2?)", ""},
      {"a\tb (A)\n", "a\tb", "(A)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    HL7Dictionary dictionary;
    std::istringstream in(row.file);
    ASSERT_TRUE(dictionary.load(in));
    // The preset value shows that an entry which is found overwrites the string even when it has
    // no attributes; an absent entry leaves it alone.
    std::string attributes = "before";
    EXPECT_EQ(dictionary.model(row.name, attributes), row.model);
    EXPECT_EQ(attributes, row.attributes);
    EXPECT_EQ(dictionary.model(row.name), row.model);
  }
}

TEST(HL7Dictionary, AbsentEntriesLeaveTheAttributes) {
  HL7Dictionary dictionary;
  std::string attributes = "before";
  EXPECT_EQ(dictionary.model("X", attributes), "");
  std::istringstream in("X (A) attr\n");
  ASSERT_TRUE(dictionary.load(in));
  EXPECT_EQ(dictionary.model("Y", attributes), "");
  EXPECT_EQ(attributes, "before");
}

// The load stops at the bad line, so Y is never read. X has been stored by then but stays hidden
// until some load succeeds, after which it is served next to Z.
TEST(HL7Dictionary, ALineWithoutBlankFailsTheLoad) {
  HL7Dictionary dictionary;
  std::istringstream in("X (A)\nNOBLANK\nY (B)\n");
  EXPECT_FALSE(dictionary.load(in));
  EXPECT_EQ(dictionary.model("X"), "");
  std::istringstream retry("Z (C)\n");
  EXPECT_TRUE(dictionary.load(retry));
  EXPECT_EQ(dictionary.model("X"), "(A)");  // kept from the failed load
  EXPECT_EQ(dictionary.model("Y"), "");
  EXPECT_EQ(dictionary.model("Z"), "(C)");
}

// After one success, load returns true without looking at its argument, so even a missing file
// name passes and Y is never added.
TEST(HL7Dictionary, LoadsOnce) {
  HL7Dictionary dictionary;
  std::istringstream first("X (A)\n");
  std::istringstream second("Y (B)\n");
  ASSERT_TRUE(dictionary.load(first));
  EXPECT_TRUE(dictionary.load(second));
  EXPECT_TRUE(dictionary.load(std::string("no such file")));
  EXPECT_EQ(dictionary.model("Y"), "");
  std::istringstream atEnd("x");
  atEnd.get();
  // Reading the only character does not yet flag the end; the peek does. A stream at its end loads
  // as a dictionary without entries, while one with failbit set is refused.
  atEnd.peek();
  HL7Dictionary empty;
  EXPECT_TRUE(empty.load(atEnd));
  std::istringstream failed("X (A)\n");
  failed.setstate(std::ios::failbit);
  EXPECT_FALSE(HL7Dictionary().load(failed));
}

// A companion of a user's own, counting how often it is made.
struct CountedCompanion : DictionaryCompanion {
  // The counter belongs to the class and is never reset, so another test calling make would shift
  // the exact counts expected below.
  static int made;
  static std::unique_ptr<DictionaryCompanion> make(const HL7Dictionary&) {
    ++made;
    return std::make_unique<CountedCompanion>();
  }
  // Makes the same type as make but does not count, so only the function pointer tells the two
  // kinds apart.
  static std::unique_ptr<DictionaryCompanion> other(const HL7Dictionary&) {
    return std::make_unique<CountedCompanion>();
  }
};
int CountedCompanion::made = 0;

// An unloaded dictionary returns null without calling the factory. Once loaded, it keeps the
// object made by the first factory and returns that same pointer on each later call with it.
TEST(HL7Dictionary, KeepsTheCompanionMadeOnFirstUse) {
  HL7Dictionary unloaded;
  EXPECT_EQ(unloaded.companion(&CountedCompanion::make), nullptr);
  EXPECT_EQ(CountedCompanion::made, 0);
  HL7Dictionary dictionary;
  std::istringstream in("X (A)\nA %ST\n");
  ASSERT_TRUE(dictionary.load(in));
  EXPECT_EQ(dictionary.entryCount(), 2u);
  const DictionaryCompanion* first = dictionary.companion(&CountedCompanion::make);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dictionary.companion(&CountedCompanion::make), first);
  EXPECT_EQ(CountedCompanion::made, 1);
  // Another kind would be taken for the first: it gets none.
  EXPECT_EQ(dictionary.companion(&CountedCompanion::other), nullptr);
}

// The model comes to 7893 characters and the attributes to 3000. Finding Y afterwards shows that
// reading went on at the start of the next line.
TEST(HL7Dictionary, ReadsLongLinesWhole) {
  std::string longModel = "(A";
  for (int i = 0; i < 1500; ++i) longModel += ",A" + std::to_string(i);
  longModel += ")";
  ASSERT_GT(longModel.size(), 4096u);
  HL7Dictionary dictionary;
  std::istringstream in("X " + longModel + " " + std::string(3000, 'a') + "\nY (B)\n");
  ASSERT_TRUE(dictionary.load(in));
  std::string attributes;
  EXPECT_EQ(dictionary.model("X", attributes), longModel);
  EXPECT_EQ(attributes, std::string(3000, 'a'));
  EXPECT_EQ(dictionary.model("Y"), "(B)");
}

// A line above 1 MiB, or a text above 16 MiB, is no dictionary: the load fails.
TEST(HL7Dictionary, LoadsNoLineAbove1MiBAndNoTextAbove16MiB) {
  // The newline does not count towards a line: "X " plus the limit less 2 is exactly the limit and
  // loads, one more character fails. The third row checks a last line without a newline. The 16
  // MiB row is all empty lines, which are skipped but count towards the size of the text.
  struct Row {
    const char* trace;
    std::string text;
    bool loaded;
  } rows[] = {
      {"line of 1 MiB", "X " + std::string(kMaxDictionaryLine - 2, 'a') + "\n", true},
      {"line above 1 MiB", "X " + std::string(kMaxDictionaryLine - 1, 'a') + "\n", false},
      {"last line above 1 MiB", "Y (B)\nX " + std::string(kMaxDictionaryLine, 'a'), false},
      {"16 MiB", std::string(kMaxDictionarySize, '\n'), true},
      {"above 16 MiB", std::string(kMaxDictionarySize, '\n') + "X (A)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    std::istringstream in(row.text);
    // Each row needs a new dictionary, since one that is already loaded would return true without
    // reading.
    EXPECT_EQ(HL7Dictionary().load(in), row.loaded);
  }
}

TEST(HL7Dictionary, LoadsTheExampleFile) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("hl7v2xml.dat", kExampleDictionary);
  HL7Dictionary dictionary;
  ASSERT_TRUE(dictionary.load(file));
  EXPECT_EQ(dictionary.model("ADT_A01"), "(MSH,PID)");
  EXPECT_EQ(dictionary.model("MSH.9"), "%MSG");
  EXPECT_EQ(dictionary.model("%ST"), "(#PCDATA)");
  // A new object is used here because the loaded one would report success for any file name.
  EXPECT_FALSE(HL7Dictionary().load((scratch.path() / "absent.dat").string()));
}

}  // namespace
}  // namespace hl7
