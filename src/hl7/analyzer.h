// The Analyzer: matches scanned ER7 values against the dictionary's models and writes the XML.
#ifndef HL7XML_HL7_ANALYZER_H_
#define HL7XML_HL7_ANALYZER_H_

#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hl7/dictionary.h"
#include "hl7/output.h"
#include "hl7/scanner.h"
#include "hl7/type_reading.h"
#include "hl7_convert.h"

namespace hl7 {

class SegmentPlans;
struct PartPlan;
struct TypePlan;

// Result bits of the Analyzer's own, beside kContentFound and kFurtherOccurrence.
enum : int {
  kComplexTypeParsed = 4,
  kSegmentMatched = 8,
};

// The name of a token kind; "***UNKNOWN TOKEN***" for a number that is none.
const char* tokenName(int kind);
// Three characters without "." or "_".
bool isSegmentName(std::string_view name);
// A label that may name a segment element of its own: [A-Z][A-Z0-9]{2}.
bool isSegmentLabel(const std::string& label);

// The open elements, the document element at the bottom; entries are copies (name only).
class ElementStack : public std::list<Element> {
 public:
  virtual ~ElementStack() = default;

  // Pushes a copy of element (its name) carrying the attribute text.
  void push(const Element& element, std::string_view attributes);
  // The same, done only when the stack is next written, pushed on or its top used, so that a part
  // that finds nothing costs no entry; element and attributes must live until then (or its pop).
  void pushLater(const Element& element, std::string_view attributes);
  void pop();  // nothing when empty
  Element& top();
  bool topOpened() const;  // the top entry's start tag is written
  void markAll();
  // Writes the start tags not written yet, then the top entry's text and end tag; each start tag
  // and text is echoed, one line each, into echo when it is set.
  void flush(XmlOutput& output);
  // The same for an element with this text that is not pushed: as if pushed, flushed and popped.
  // plain: the text holds no byte to escape (nor one the echo shows otherwise).
  void flushWith(XmlOutput& output, const std::string& name, std::string_view data, bool plain,
                 std::string_view attributes);
  // An empty repetition of the field name that a further repetition follows: written as an
  // empty element right before the next repetition of the field that is written, so that the
  // repetitions keep their places; dropped when none is.
  void holdEmptyRepetition(const std::string& name);
  void dropEmptyRepetitions() { heldEmpty_ = 0; }
  bool holdsEmptyRepetitions() const { return heldEmpty_ > 0; }
  // Writes the end tags of the entries whose start tag is written, innermost first, and empties
  // the stack: a document cut short still closes.
  void closeOpened(XmlOutput& output);
  void dump(std::ostream& out) const;

  GrowingText* echo = nullptr;  // where the echo goes; none when null

 private:
  void pushWaiting();  // the entry of pushLater, when one waits
  const std::string* openPending(XmlOutput& output);
  void writeInnermost(XmlOutput& output, const std::string& name, std::string_view data,
                      std::string_view lastAttributes, int depth);
  void writeHeld(XmlOutput& output, const std::string& name, int depth);

  std::list<Element> spare_;          // popped entries, for the next pushes
  const Element* waiting_ = nullptr;  // the entry pushLater has not pushed yet, above the top
  std::string_view waitingAttributes_;
  int heldEmpty_ = 0;  // empty repetitions held of the field heldName_
  std::string heldName_;
};

// Performs one conversion. The sink, scanner (given its input), loaded dictionary and trace
// stream are not owned and must outlive the Analyzer. Handler calls outside run() fail with -1.
// Every segment of the input is kept, in input order: one the dictionary does not define is
// written where it stands as a generic segment (ZPI, ZPI.n, ZPI.n.m, ZPI.n.m.k); a defined one
// that the structure cannot place there, and whatever follows the end of the structure, is
// written where it stands as its definition types it. Every value too, an empty repetition
// followed by a further one as an empty element: fields beyond the segment's definition
// as SEG.n (parts SEG.n.m), components and subcomponents beyond their type named on after it
// (CE.7), a further repetition of a field that does not repeat as another element, a primitive
// value holding the subcomponent separator as its text, a primitive field holding components as
// FIELD.n parts. OBX-5 takes the type that OBX-2 names. The document element is the structure
// that MSH-9.3 or the dictionary's event table names, else TYPE_EVENT, else HL7_MESSAGE.
class Analyzer : public ContentHandler {
 public:
  Analyzer(XmlOutput* output, Scanner* scanner, const HL7Dictionary* dictionary,
           std::ostream& trace, bool useNamespace);

  // False when the structure is unknown or the input does not fit it; what was written stays
  // written and is closed.
  bool run();

  ~Analyzer() override;

  // The element echo on standard output, on unless turned off: collected during the conversion
  // (room for expectedSize bytes taken at once) and written when the Analyzer is destroyed, in
  // one write; a longer echo is written each time 1 MiB of it is collected.
  void setEcho(bool on, std::size_t expectedSize = 0);
  // What the conversion could not keep is added to report (not owned; null: nothing is counted);
  // version names the dictionary's HL7 version in its warnings.
  void setReport(ConversionReport* report, const std::string& version);

  int startElement(Element& element) override;
  int endElement(Element& element) override;
  int startComplexType(Element& element) override;
  int endComplexType(Element& element) override;
  int startSequence(Sequence& sequence) override;
  int endSequence(Sequence& sequence) override;

 private:
  // One repetition of a field read without a type: its components, each a list of subcomponents,
  // and the kind of the token that ended it.
  struct UntypedValue {
    std::vector<std::vector<std::string>> components;
    int end;
  };
  // Where the numbering of skipped values stands, for the report.
  struct SkipPlace {
    int number;
    bool counted = false;
  };
  enum class Surplus { kFields, kComponents, kSubcomponents };
  // The document element's name and model (the dictionary's or a constant); why, when it is the
  // generic one.
  struct Root {
    std::string name;
    std::string_view model;
    std::string why;
    const DictionaryEntry* entry;  // the model's, read at load; null for the generic one
  };

  Root chooseRoot() const;
  Root rootOf(const std::string& structure) const;  // a structure of the dictionary
  bool isStructure(const std::string& name) const;

  int startPlanned(const PartPlan& part);
  int writePlannedValue(const PartPlan& part);
  int writeOccurrences(const Element& element, const DictionaryEntry& entry, int result,
                       bool startsSegment, const PartPlan* part, bool& empty);
  int writeFurtherRepetitions(const Element& element, const DictionaryEntry& entry, int result,
                              bool startsSegment, const PartPlan* part, bool& empty);
  int writeParticle(const Element& element, const DictionaryEntry& entry, int result,
                    bool startsSegment, const PartPlan* part, bool& empty);
  int completeParticle(const Element& element, int result, int parsed, bool startsSegment,
                       bool& empty);
  int parseParticle(const Element& element, const DictionaryEntry& entry, bool startsSegment);
  int followPlan(const TypePlan& plan);
  int readPlannedType(const PartPlan& part);
  int finishParticle(const Element& element, bool empty);
  int readType(const Element& type, const DictionaryEntry& entry, TypeRead read,
               const TypePlan* parts, bool laidOut);
  int matchSegmentLabel(const Element& segment);
  int labelMatched(std::string_view label, int kind);
  int takeSegmentOutsideStructure(const std::string& label, int kind);
  int writeSegmentByDefinition(const std::string& label, int kind);
  int writeUntypedSegment(const std::string& label, int kind);
  int writeUntypedFields(const std::string& segment, int last, int kind);
  void writeExtraParts(const Element& element, int separator);
  int skipMalformedSegment(const std::string& label, int kind);
  int writeSegmentsLeft();
  bool definesSegment(const std::string& label) const;
  int parseComposite(const DictionaryEntry& entry, const TypePlan* parts);
  int readValue(const Element& type, bool laidOut);
  int takeValue(const Element& type, std::string_view value, int kind, bool laidOut);
  void endRepetition(const std::string& field, bool empty, int next);
  int endValue(const Element& type, int kind, bool found);
  int readVariesValue(const Element& type, const DictionaryEntry& declared);
  const DictionaryEntry& variesEntry();
  int readUntypedField();
  int finishUntypedField(const UntypedValue& value);
  UntypedValue readUntypedValue();
  void readUntypedRest(UntypedValue& value, int kind, bool components);
  bool writeUntypedValue(const UntypedValue& value);
  bool writeUntypedComponent(const std::string& name,
                             const std::vector<std::string>& subcomponents);
  bool writeUntypedLeaf(const std::string& name, const std::string& text);
  void pushNamed(const std::string& name);
  bool inputExhausted();
  void skipValues(unsigned kinds, const char* warning, const Element& element, Surplus surplus);
  void countSkipped(const Element& element, Surplus surplus, int delimiter,
                    const std::string& value, SkipPlace& place);
  int firstSkippedNumber(const Element& element, Surplus surplus) const;
  std::string typeOf(const Element& element) const;
  void warn(const std::string& warning);
  void reportStop(const std::string& reason);
  void limitDepthAfter(int kind);
  void traceEvent(const char* label, const Element& element, std::string_view tail = "");
  void traceStack();
  void traceBeyond(const std::string& name);
  void traceNext(int kind);

  int depthLimit_ = 0;  // how deep values may still be read in the current segment
  int level_ = -1;      // -1 between segments, 0 for fields, one more per type being read
  bool inSegment_ = false;
  bool active_ = false;
  bool useNamespace_;
  XmlOutput* output_;
  Scanner* scanner_;
  const HL7Dictionary* dictionary_;
  const SegmentPlans* plans_ = nullptr;  // the dictionary's, while run writes without a trace
  ConversionReport* report_ = nullptr;
  std::string version_;  // of the dictionary, for the report's warnings
  // The segments the message structure names, sorted: views of its model.
  std::vector<std::string_view> structureSegments_;
  std::string variesType_;       // OBX-2 of the segment being read
  std::string variesEntryType_;  // the type variesEntry_ is the entry of
  const DictionaryEntry* variesEntry_ = nullptr;
  ElementStack stack_;
  std::unique_ptr<ElementParser> parser_;
  std::ostream& trace_;
  bool tracing_;      // a stream without a buffer discards the trace: it is then not formatted
  GrowingText echo_;  // the echo not yet written
};

}  // namespace hl7

#endif  // HL7XML_HL7_ANALYZER_H_
