// The Analyzer: matches scanned ER7 values against the dictionary's models and writes the XML.
#ifndef HL7XML_HL7_ANALYZER_H_
#define HL7XML_HL7_ANALYZER_H_

#include <initializer_list>
#include <list>
#include <memory>
#include <ostream>
#include <string>

#include "hl7/conversion_report.h"
#include "hl7/dictionary.h"
#include "hl7/output.h"
#include "hl7/scanner.h"

namespace hl7 {

// Result bits of the Analyzer's own, beside kContentFound and kFurtherOccurrence.
enum : int {
  kComplexTypeParsed = 4,
  kSegmentMatched = 8,
};

// The name of a token kind; "***UNKNOWN TOKEN***" for a number that is none.
const char* tokenName(int kind);
// Three characters without "." or "_".
bool isSegmentName(const std::string& name);

// The open elements, the document element at the bottom; entries are copies (name only).
class ElementStack : public std::list<Element> {
 public:
  virtual ~ElementStack() = default;

  // Pushes a copy of element (its name) carrying the attribute text.
  void push(const Element& element, const std::string& attributes);
  void pop();  // nothing when empty
  Element& top();
  void markAll();
  // Writes the start tags not written yet, then the top entry's text and end tag; each start tag
  // and text is echoed on standard output while echo is on.
  void flush(XmlOutput& output);
  // Writes the end tags of the entries whose start tag is written, innermost first, and empties
  // the stack: a document cut short still closes.
  void closeOpened(XmlOutput& output);
  void dump(std::ostream& out) const;

  bool echo = true;
};

// Performs one conversion. The sink, scanner (given its input), loaded dictionary and trace
// stream are not owned and must outlive the Analyzer. Handler calls outside run() fail with -1.
class Analyzer : public ContentHandler {
 public:
  Analyzer(XmlOutput* output, Scanner* scanner, HL7Dictionary* dictionary, std::ostream& trace,
           bool useNamespace);

  // False when the structure is unknown or the input does not fit it; what was written stays
  // written and is closed.
  bool run();

  // The element echo on standard output, on unless turned off.
  void setEcho(bool on);
  // What the conversion could not keep is added to report (not owned; null: nothing is counted).
  void setReport(ConversionReport* report);

  int startElement(Element& element) override;
  int endElement(Element& element) override;
  int startComplexType(Element& element) override;
  int endComplexType(Element& element) override;
  int startSequence(Sequence& sequence) override;
  int endSequence(Sequence& sequence) override;

 private:
  int matchSegmentLabel(const Element& segment);
  int readValue(const Element& type);
  bool inputExhausted();
  void skipValues(std::initializer_list<int> kinds, const char* warning);
  void limitDepthAfter(int kind);
  void traceEvent(const char* label, const Element& element, const std::string& tail = "");
  void traceStack();

  int depthLimit_ = 0;  // how deep values may still be read in the current segment
  int level_ = -1;      // -1 between segments, 0 for fields, one more per type being read
  bool inSegment_ = false;
  bool active_ = false;
  bool useNamespace_;
  XmlOutput* output_;
  Scanner* scanner_;
  HL7Dictionary* dictionary_;
  ConversionReport* report_ = nullptr;
  ElementStack stack_;
  std::unique_ptr<ElementParser> parser_;
  std::ostream& trace_;
};

}  // namespace hl7

#endif  // HL7XML_HL7_ANALYZER_H_
