// Converting scanned ER7 values into XML along the dictionary's content models, with a trace.
#include "hl7/analyzer.h"

#include <algorithm>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <cstdio>

namespace hl7 {

namespace {

// Values at every level up to subcomponents may be read.
constexpr int kAnyDepth = 3;

const char kNamespaceDeclaration[] = "xmlns=\"urn:hl7-org:v2xml\"";
const char kPrimitiveModel[] = "(#PCDATA)";
const char kAnyModel[] = "(ANY)";
const std::string kIndent(48, ' ');

void trimWhiteSpace(std::string& text) {
  boost::algorithm::trim_if(text, boost::algorithm::is_any_of(" \t\n\v\f\r"));
}

// One line on standard output, written at once so that concurrent conversions keep lines whole.
void echoLine(const std::string& line) {
  const std::string text = line + '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

const char* valueLabel(int typeDepth) {
  switch (typeDepth) {
    case 0:
      return "FLD: ";
    case 1:
      return "CMP: ";
    case 2:
      return "SUB: ";
    default:
      return "???: ";
  }
}

}  // namespace

const char* tokenName(int kind) {
  if (kind < 0 || kind >= kTokenKindCount) return "***UNKNOWN TOKEN***";
  return kTokenKindNames[kind];
}

bool isSegmentName(const std::string& name) {
  return name.size() == 3 && name.find_first_of("._") == std::string::npos;
}

void ElementStack::push(const Element& element, const std::string& attributes) {
  push_back(element);
  back().attributes = attributes;
}

void ElementStack::pop() {
  if (!empty()) pop_back();
}

Element& ElementStack::top() { return back(); }

void ElementStack::markAll() {
  for (Element& entry : *this) entry.mark = 1;
}

void ElementStack::flush(XmlOutput& output) {
  if (empty()) return;
  int depth = 0;
  std::string lastAttributes;
  for (Element& entry : *this) {
    ++depth;
    if (entry.opened) continue;
    output.startElement(entry.name.c_str(), entry.attributes.c_str(), depth);
    if (echo) echoLine(entry.name);
    entry.opened = true;
    lastAttributes = entry.attributes;
  }
  Element& innermost = top();
  output.characters(innermost.data.c_str());
  if (echo) echoLine('\t' + innermost.data);
  innermost.opened = false;
  output.endElement(innermost.name.c_str(), lastAttributes.c_str(), static_cast<int>(size()));
}

void ElementStack::closeOpened(XmlOutput& output) {
  int depth = static_cast<int>(size());
  for (auto entry = rbegin(); entry != rend(); ++entry, --depth) {
    if (entry->opened) output.endElement(entry->name.c_str(), "", depth);
  }
  clear();
}

void ElementStack::dump(std::ostream& out) const {
  out << '/';
  for (const Element& entry : *this) out << entry.name << '[' << entry.mark << "]/";
  if (!empty() && !back().data.empty()) out << " [" << back().data << ']';
}

Analyzer::Analyzer(XmlOutput* output, Scanner* scanner, HL7Dictionary* dictionary,
                   std::ostream& trace, bool useNamespace)
    : useNamespace_(useNamespace),
      output_(output),
      scanner_(scanner),
      dictionary_(dictionary),
      parser_(std::make_unique<ElementParser>()),
      trace_(trace) {
  parser_->setHandler(this);
}

void Analyzer::setEcho(bool on) { stack_.echo = on; }

void Analyzer::setReport(ConversionReport* report) { report_ = report; }

bool Analyzer::run() {
  depthLimit_ = 0;
  level_ = -1;
  inSegment_ = false;
  const std::string name = scanner_->messageType();
  if (name.empty()) return false;
  const std::string model = dictionary_->model(name);
  if (model.empty()) return false;
  active_ = true;
  const int result = parser_->parse(model, name);
  active_ = false;
  const bool converted = result >= 0 && inputExhausted();
  stack_.closeOpened(*output_);
  return converted;
}

// Whatever the structure did not take must be nothing but empty values.
bool Analyzer::inputExhausted() {
  std::string text;
  if (scanner_->nextToken(text) != kEndOfInput && !text.empty()) {
    scanner_->reportError();
    return false;
  }
  return true;
}

int Analyzer::startElement(Element& element) {
  if (!active_) return kHandlerError;
  if (level_ >= depthLimit_) return 0;
  traceEvent(" startElement     ", element);
  std::string attributes;
  const std::string model = dictionary_->model(element.name, attributes);
  stack_.push(element, attributes);
  traceStack();
  int result = 0;
  const bool startsSegment =
      element.typeDepth == 0 && isSegmentName(element.name) && depthLimit_ == 0;
  if (startsSegment) {
    result = matchSegmentLabel(element);
    if (result < 0) return result;
    if (result == 0) {
      traceStack();
      stack_.pop();
      return 0;
    }
  }
  if (level_ >= 0 && level_ < depthLimit_ && inSegment_) depthLimit_ = kAnyDepth;
  element.empty = true;
  const int parsed = parser_->parse(model, element.name);
  if (parsed < 0) return parsed;
  result |= parsed;
  if (result & kContentFound) element.empty = false;
  if (startsSegment) {
    --level_;
    trace_ << "********   End Segment: " << element.name << " **************\n"
           << "-> scanning for token <Segment delimiter>\n";
  }
  endElement(element);
  // Repetitions that follow skipped surplus components still belong to this field.
  if (level_ == 0 && element.repeatable && scanner_->currentToken() == kRepeatSeparator) {
    result |= kFurtherOccurrence;
  }
  if (!element.empty) {
    stack_.markAll();
    stack_.flush(*output_);
  }
  traceStack();
  stack_.pop();
  return result;
}

// Reads the label of the segment expected here: kSegmentMatched | kFurtherOccurrence when it
// names that segment, 0 (label left for the next particle) when not, -1 when no label is there.
int Analyzer::matchSegmentLabel(const Element& segment) {
  trace_ << "******** Start Segment: " << segment.name << " **************\n"
         << "-> expecting token \"" << segment.name << "\"\n";
  std::string label;
  const int kind = scanner_->nextToken(label);
  trace_ << "next token after Segmentlabel: " << tokenName(kind) << '\n';
  if (kind != kFieldSeparator && kind != kSegmentTerminator && kind != kEndOfInput) {
    scanner_->reportError();
    return kHandlerError;
  }
  trace_ << "found segment \"" << label << "\" in input stream\n";
  trimWhiteSpace(label);
  if (label != segment.name) {
    depthLimit_ = 0;
    trace_ << "SEG  [" << label << "] ** ignoring " << segment.name << " **\n";
    scanner_->pushBack();
    return 0;
  }
  trace_ << "SEG  [" << label << "]\n";
  ++level_;
  inSegment_ = true;
  depthLimit_ = kind == kFieldSeparator ? kAnyDepth : 0;
  return kSegmentMatched | kFurtherOccurrence;
}

int Analyzer::endElement(Element& element) {
  traceEvent(" endElement       ", element, element.empty ? "" : " #");
  if (level_ < 0) {
    if (depthLimit_ != 0) {
      skipValues({kFieldSeparator, kComponentSeparator, kSubcomponentSeparator, kRepeatSeparator},
                 "WARN: ignoring extra field: ");
    }
    depthLimit_ = 0;
    inSegment_ = false;
  } else if (level_ == 0 && element.repeatable) {
    skipValues({kComponentSeparator, kSubcomponentSeparator}, "WARN: ignoring extra component: ");
  } else if (level_ == 0) {
    skipValues({kComponentSeparator, kSubcomponentSeparator, kRepeatSeparator},
               "WARN: ignoring extra component in non-repeatable field: ");
  } else if (level_ == 1) {
    skipValues({kSubcomponentSeparator}, "WARN: ignoring extra subcomponent: ");
  }
  return active_ ? 0 : kHandlerError;
}

// Drops values while the last token is one of kinds; the token that ends the skipped run then
// says what may follow, as after any value.
void Analyzer::skipValues(std::initializer_list<int> kinds, const char* warning) {
  const auto skipping = [&kinds](int kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  int kind = scanner_->currentToken();
  if (!skipping(kind)) return;
  while (skipping(kind)) {
    std::string value;
    kind = scanner_->nextToken(value);
    trace_ << kIndent << ' ' << warning << value << '\n'
           << kIndent << " next: " << tokenName(kind) << '\n';
  }
  limitDepthAfter(kind);
}

int Analyzer::startComplexType(Element& element) {
  if (!active_) return kHandlerError;
  ++level_;
  traceEvent(" startComplexType ", element);
  const std::string typeName = "%" + element.name;
  const std::string model = dictionary_->model(typeName);
  if (model == kPrimitiveModel || model == kAnyModel) return readValue(element);
  if (level_ > depthLimit_) return 0;
  const int result = parser_->parse(model, typeName);
  return result < 0 ? result : result | kComplexTypeParsed;
}

// Reads one value of a primitive type into the innermost open element.
int Analyzer::readValue(const Element& type) {
  trace_ << kIndent << ' ' << valueLabel(type.typeDepth);
  if (level_ > depthLimit_) {
    trace_ << '\n';
    return 0;
  }
  std::string value;
  const int kind = scanner_->nextToken(value);
  trimWhiteSpace(value);
  int result = 0;
  if (!value.empty()) {
    trace_ << " [" << value << ']';
    if (!stack_.empty()) stack_.top().data = value;
    result = kContentFound;
  }
  trace_ << '\n' << kIndent << " next: " << tokenName(kind) << '\n';
  limitDepthAfter(kind);
  if (kind == kErrorToken) return kHandlerError;
  if (kind == kEndOfInput) return result;
  if (type.typeDepth > 2) return kHandlerError;
  return kind == kRepeatSeparator ? result | kFurtherOccurrence : result;
}

// What the delimiter after a value allows next within the segment.
void Analyzer::limitDepthAfter(int kind) {
  depthLimit_ = 0;
  switch (kind) {
    case kSegmentTerminator:
    case kEndOfInput:
      inSegment_ = false;
      break;
    case kFieldSeparator:
    case kRepeatSeparator:
      depthLimit_ = 1;
      break;
    case kComponentSeparator:
      depthLimit_ = 2;
      break;
    case kSubcomponentSeparator:
      depthLimit_ = 3;
      break;
    default:
      break;
  }
}

int Analyzer::endComplexType(Element& element) {
  if (!active_) return kHandlerError;
  traceEvent(" endComplexType   ", element);
  --level_;
  return 0;
}

int Analyzer::startSequence(Sequence& sequence) {
  if (!active_) return kHandlerError;
  traceEvent(" startSequence    ", sequence);
  if (sequence.groupDepth == 1) {  // the message structure's own group
    stack_.clear();
    stack_.push(sequence, useNamespace_ ? kNamespaceDeclaration : "");
    traceStack();
  }
  return 0;
}

int Analyzer::endSequence(Sequence& sequence) {
  if (!active_) return kHandlerError;
  if (sequence.groupDepth == 1) {
    if (!sequence.empty) stack_.flush(*output_);
    traceStack();
    stack_.pop();
  }
  traceEvent(" endSequence      ", sequence,
             "  [" + std::to_string(sequence.counter) + "]" + (sequence.empty ? "" : " #"));
  return 0;
}

void Analyzer::traceEvent(const char* label, const Element& element, const std::string& tail) {
  trace_ << label << ' ' << level_ << ' ' << depthLimit_ << ' ' << element.typeDepth << ' '
         << element.groupDepth << ' ' << element.name << (element.optional ? " ?" : "")
         << (element.repeatable ? " *" : "") << tail << '\n';
}

void Analyzer::traceStack() {
  trace_ << kIndent << " T: ";
  stack_.dump(trace_);
  trace_ << '\n';
}

}  // namespace hl7
