// Converting scanned ER7 values into XML along the dictionary's content models, with a trace.
#include "hl7/analyzer.h"

#include <algorithm>
#include <cstring>

#include "core/platform.h"
#include "core/text.h"
#include "hl7/segment_plan.h"

namespace hl7 {

namespace {

// Values at every level up to subcomponents may be read.
constexpr int kAnyDepth = 3;

const char kNamespaceDeclaration[] = "xmlns=\"urn:hl7-org:v2xml\"";
// A segment of the input that a segment handler took (not left for the next particle).
constexpr int kTaken = 1;
constexpr std::size_t kMaxWarnings = 10;
constexpr std::size_t kMaxLabelInWarning = 16;
const std::string kIndent(48, ' ');
// The document element of a message whose MSH-9 names no message structure of the dictionary;
// MSH is its one expected segment, every other segment is written after it as it stands.
const char kGenericRoot[] = "HL7_MESSAGE";
const char kGenericRootModel[] = "(MSH)";

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void trimWhiteSpace(std::string_view& text) {
  while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
}

void trimWhiteSpace(std::string& text) {
  const char* const kWhiteSpace = " \t\n\v\f\r";
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  text.erase(last == std::string::npos ? 0 : last + 1);
  text.erase(0, text.find_first_not_of(kWhiteSpace));
}

// A value loses the blanks around it; text laid out for display keeps those before it. A
// control byte (a TAB too) or a decoded line break is part of the value.
void trimValue(std::string_view& text, bool laidOut = false) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (laidOut) return;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

void trimValue(std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  text.erase(0, text.find_first_not_of(' '));
}

// An echo this long is written at once, so that a large message's echo is never held whole.
constexpr std::size_t kEchoHeldAtMost = std::size_t{1} << 20;

void writeEcho(GrowingText& echo) {
  hl7xml::WriteStandardOutput(echo.data(), echo.size());
  echo.clear();
}

// The line, after a tab when indented.
void echoLine(GrowingText& echo, std::string_view line, bool indented = false) {
  char* at = echo.room(line.size() + (indented ? 2 : 1));
  if (indented) *at++ = '\t';
  *copyText(at, line) = '\n';
}

// The sink writes a control byte as \Xhh\; the echo shows the same text, after a tab.
void echoText(GrowingText& echo, std::string_view text) {
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return writtenAsHexEscape(static_cast<unsigned char>(c)); })) {
    echoLine(echo, text, true);
  } else {
    std::string shown;
    for (const char c : text) {
      if (writtenAsHexEscape(static_cast<unsigned char>(c))) {
        shown += hl7xml::HexEscape(static_cast<unsigned char>(c));
      } else {
        shown += c;
      }
    }
    echoLine(echo, shown, true);
  }
  if (echo.size() >= kEchoHeldAtMost) writeEcho(echo);
}

// An element's name and its text that XML carries as it stands, as echoLine writes them.
void echoNamedText(GrowingText& echo, std::string_view name, std::string_view text) {
  char* at = copyText(echo.room(name.size() + text.size() + 3), name);
  *at++ = '\n';
  *at++ = '\t';
  *copyText(at, text) = '\n';
  if (echo.size() >= kEchoHeldAtMost) writeEcho(echo);
}

// The particles of a flat group model; a primitive type counts as one value.
int memberCount(std::string_view model) {
  if (model.empty() || model.front() != '(' || model == kPrimitiveModel || model == kAnyModel) {
    return 1;
  }
  return 1 + static_cast<int>(std::count(model.begin(), model.end(), ','));
}

// The segment names that a message structure's model lists, sorted, as views of the model.
std::vector<std::string_view> segmentNamesOf(std::string_view model) {
  std::vector<std::string_view> names;
  const auto endsName = [](char c) {
    return c == '(' || c == ')' || c == ',' || c == '?' || c == '*' || c == '+';
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i <= model.size(); ++i) {
    if (i < model.size() && !endsName(model[i])) continue;
    const std::string_view name = model.substr(start, i - start);
    if (isSegmentName(name)) names.push_back(name);
    start = i + 1;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A message structure's model: a group of segment and group names (no field, component or
// primitive entry, whose names hold a "." or a "#").
bool isStructureModel(std::string_view model) {
  return isGroupModel(model) && std::none_of(model.begin(), model.end(), [](char c) {
           return c == '.' || c == '#' || c == '%';
         });
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string text = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) text += separator + parts[i];
  return text;
}

constexpr unsigned bitOf(int kind) { return 1u << kind; }
// The delimiters after which what follows a segment, field or component goes beyond it.
constexpr unsigned kBeyondSegment = bitOf(kFieldSeparator) | bitOf(kComponentSeparator) |
                                    bitOf(kSubcomponentSeparator) | bitOf(kRepeatSeparator);
constexpr unsigned kBeyondField = bitOf(kComponentSeparator) | bitOf(kSubcomponentSeparator);
constexpr unsigned kBeyondComponent = bitOf(kSubcomponentSeparator);

bool isOneOf(unsigned kinds, int kind) { return kind >= 0 && kind < 32 && (kinds >> kind & 1u); }

// A value of a primitive type that kind ended holds parts: subcomponents, or a field's components.
bool holdsParts(int typeDepth, int kind) {
  return (kind == kSubcomponentSeparator && typeDepth <= 1) ||
         (kind == kComponentSeparator && typeDepth == 0);
}

bool endsLabel(int kind) { return kind == kFieldSeparator || kind == kSegmentTerminator; }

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

bool isSegmentName(std::string_view name) {
  const auto allowed = [](char c) { return c != '.' && c != '_'; };
  return name.size() == 3 && allowed(name[0]) && allowed(name[1]) && allowed(name[2]);
}

bool isSegmentLabel(const std::string& label) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return label.size() == 3 && upper(label[0]) && (upper(label[1]) || digit(label[1])) &&
         (upper(label[2]) || digit(label[2]));
}

// An entry popped before is used again: its node and the room of its texts are kept.
void ElementStack::push(const Element& element, std::string_view attributes) {
  pushWaiting();
  if (spare_.empty()) {
    push_back(element);
  } else {
    splice(end(), spare_, spare_.begin());
    Element& entry = back();
    entry.repeatable = false;
    entry.optional = false;
    entry.groupDepth = 0;
    entry.typeDepth = 0;
    entry.mark = 0;
    entry.empty = true;
    entry.opened = false;
    entry.data.clear();
    entry.name = element.name;
    entry.entry = nullptr;
  }
  if (attributes.empty()) {
    back().attributes.clear();
  } else {
    back().attributes.assign(attributes.data(), attributes.size());
  }
}

void ElementStack::pushLater(const Element& element, std::string_view attributes) {
  pushWaiting();
  waiting_ = &element;
  waitingAttributes_ = attributes;
}

void ElementStack::pushWaiting() {
  if (waiting_ == nullptr) return;
  const Element& element = *waiting_;
  waiting_ = nullptr;
  push(element, waitingAttributes_);
}

void ElementStack::pop() {
  if (waiting_ != nullptr) {
    waiting_ = nullptr;
  } else if (!empty()) {
    spare_.splice(spare_.begin(), *this, std::prev(end()));
  }
}

Element& ElementStack::top() {
  pushWaiting();
  return back();
}

bool ElementStack::topOpened() const { return waiting_ == nullptr && back().opened; }

void ElementStack::markAll() {
  pushWaiting();
  for (Element& entry : *this) entry.mark = 1;
}

void ElementStack::flush(XmlOutput& output) {
  pushWaiting();
  if (empty()) return;
  const std::string* lastAttributes = openPending(output);
  Element& innermost = top();
  innermost.opened = false;
  writeInnermost(output, innermost.name, innermost.data,
                 lastAttributes != nullptr ? std::string_view(*lastAttributes) : std::string_view(),
                 static_cast<int>(size()));
}

void ElementStack::flushWith(XmlOutput& output, const std::string& name, std::string_view data,
                             bool plain, std::string_view attributes) {
  pushWaiting();
  openPending(output);
  if (heldEmpty_ > 0 && name == heldName_) writeHeld(output, name, static_cast<int>(size()) + 1);
  if (!plain || !attributes.empty()) {
    output.element(name, attributes, data, static_cast<int>(size()) + 1);
    if (echo != nullptr) {
      echoLine(*echo, name);
      echoText(*echo, data);
    }
    return;
  }
  output.plainElement(name, data, static_cast<int>(size()) + 1);
  if (echo != nullptr) echoNamedText(*echo, name, data);
}

// The start tags not written yet, from the bottom; the attribute text of the last one, or null.
// The entries with their start tag written are the bottom ones (only the top is ever closed), so
// the others are found from the top.
const std::string* ElementStack::openPending(XmlOutput& output) {
  auto entry = end();
  int depth = static_cast<int>(size());
  while (entry != begin() && !std::prev(entry)->opened) {
    --entry;
    --depth;
  }
  const std::string* lastAttributes = nullptr;
  for (; entry != end(); ++entry) {
    ++depth;
    if (heldEmpty_ > 0 && entry->name == heldName_) writeHeld(output, entry->name, depth);
    output.startElement(std::string_view(entry->name), entry->attributes, depth);
    if (echo != nullptr) echoLine(*echo, entry->name);
    entry->opened = true;
    lastAttributes = &entry->attributes;
  }
  return lastAttributes;
}

// The innermost element's text and end tag, its start tag written.
void ElementStack::writeInnermost(XmlOutput& output, const std::string& name, std::string_view data,
                                  std::string_view lastAttributes, int depth) {
  output.characters(data);
  if (echo != nullptr) echoText(*echo, data);
  output.endElement(std::string_view(name), lastAttributes, depth);
}

void ElementStack::holdEmptyRepetition(const std::string& name) {
  if (heldEmpty_ == 0 || heldName_ != name) {
    heldName_ = name;
    heldEmpty_ = 0;
  }
  ++heldEmpty_;
}

void ElementStack::writeHeld(XmlOutput& output, const std::string& name, int depth) {
  for (; heldEmpty_ > 0; --heldEmpty_) {
    output.emptyElement(name, depth);
    if (echo != nullptr) {
      echoLine(*echo, name);
      echoText(*echo, std::string_view());
    }
  }
}

void ElementStack::closeOpened(XmlOutput& output) {
  waiting_ = nullptr;  // its start tag is not written
  int depth = static_cast<int>(size());
  for (auto entry = rbegin(); entry != rend(); ++entry, --depth) {
    if (entry->opened) output.endElement(std::string_view(entry->name), std::string_view(), depth);
  }
  clear();
}

void ElementStack::dump(std::ostream& out) const {
  out << '/';
  for (const Element& entry : *this) out << entry.name << '[' << entry.mark << "]/";
  if (!empty() && !back().data.empty()) out << " [" << back().data << ']';
}

Analyzer::Analyzer(XmlOutput* output, Scanner* scanner, const HL7Dictionary* dictionary,
                   std::ostream& trace, bool useNamespace)
    : useNamespace_(useNamespace),
      output_(output),
      scanner_(scanner),
      dictionary_(dictionary),
      parser_(std::make_unique<ElementParser>()),
      trace_(trace),
      tracing_(trace.rdbuf() != nullptr) {
  stack_.echo = &echo_;
  parser_->setHandler(this);
}

// The echo of a conversion in one write (up to 1 MiB of it), so that concurrent conversions keep
// theirs whole.
Analyzer::~Analyzer() {
  if (!echo_.empty()) writeEcho(echo_);
}

void Analyzer::setEcho(bool on, std::size_t expectedSize) {
  stack_.echo = on ? &echo_ : nullptr;
  if (on && echo_.empty()) echo_.assign(std::string(), expectedSize);
}

void Analyzer::setReport(ConversionReport* report, const std::string& version) {
  report_ = report;
  version_ = version;
}

bool Analyzer::run() {
  depthLimit_ = 0;
  level_ = -1;
  inSegment_ = false;
  const Root root = chooseRoot();
  if (!root.why.empty()) warn(root.why + "; written as " + kGenericRoot);
  structureSegments_ = segmentNamesOf(root.model);
  // The plans write what the walk writes, without its trace.
  plans_ = tracing_ || dictionary_ == nullptr ? nullptr : SegmentPlans::of(*dictionary_);
  active_ = true;
  const int result = root.entry != nullptr ? parser_->parse(*root.entry, root.name)
                                           : parser_->parse(root.model, root.name);
  active_ = false;
  const bool converted = result >= 0 && inputExhausted();
  if (!converted) reportStop("conversion stopped");
  stack_.closeOpened(*output_);
  return converted;
}

bool Analyzer::isStructure(const std::string& name) const {
  return isElementName(name) && isStructureModel(dictionary_->model(name));
}

// The document element: the structure MSH-9.3 names; else the one the event table gives for
// type and event (an entry TYPE_EVENT whose model is a structure's name); else the structure
// named TYPE_EVENT; else the generic root, with the reason.
Analyzer::Root Analyzer::chooseRoot() const {
  std::string structure = scanner_->messageStructure();
  trimWhiteSpace(structure);
  if (isStructure(structure)) return rootOf(structure);
  const std::string name = scanner_->messageType();
  if (name.empty()) return {kGenericRoot, kGenericRootModel, "MSH-9: no message type", nullptr};
  const std::string_view model = dictionary_->model(name);
  if (isElementName(name) && isStructureModel(model)) return rootOf(name);
  const std::string mapped(model);
  if (isStructure(mapped)) return rootOf(mapped);
  return {kGenericRoot, kGenericRootModel,
          "MSH-9 \"" + name.substr(0, kMaxLabelInWarning) + "\": no message structure of the v" +
              version_ + " dictionary",
          nullptr};
}

Analyzer::Root Analyzer::rootOf(const std::string& structure) const {
  const DictionaryEntry& entry = dictionary_->entry(structure);
  return {structure, entry.model, "", &entry};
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
  const DictionaryEntry& entry =
      element.entry != nullptr ? *element.entry : dictionary_->entry(element.name);
  stack_.push(element, entry.attributes);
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
  return writeOccurrences(element, entry, result, startsSegment, nullptr, element.empty);
}

// A part of a segment's or type's plan, as startElement takes a particle that starts no segment.
int Analyzer::startPlanned(const PartPlan& part) {
  if (level_ >= depthLimit_) return 0;
  if (part.read == TypeRead::kValue) return writePlannedValue(part);
  // A composite's entry is pushed once one of its parts is written: most that are empty cost none.
  if (part.read == TypeRead::kComposite) {
    stack_.pushLater(part.element, part.entry->attributes);
  } else {
    stack_.push(part.element, part.entry->attributes);
  }
  bool empty = true;
  return writeOccurrences(part.element, *part.entry, 0, false, &part, empty);
}

// A planned part whose type is read as a value, as startPlanned writes it: a plain value is
// written at once, without an entry of its own on the stack (which nothing else would look at); a
// value that holds parts, or an error, takes the walk's steps with the entry pushed.
int Analyzer::writePlannedValue(const PartPlan& part) {
  const Element& element = part.element;
  if (inSegment_) depthLimit_ = kAnyDepth;  // 0 <= level_ < depthLimit_ holds
  if (parser_->tooDeep()) {
    stack_.push(element, part.entry->attributes);
    return kNestingTooDeep;
  }
  parser_->enterType();
  ++level_;  // now at most depthLimit_: the value is read
  std::string_view value;
  const int kind = scanner_->nextValue(value);
  const bool plain = scanner_->lastValuePlain();
  if (holdsParts(part.type.typeDepth, kind)) {
    stack_.push(element, part.entry->attributes);
    const int parsed = takeValue(part.type, value, kind, part.laidOutText);
    --level_;
    parser_->leaveType();
    bool empty = true;
    const int result = completeParticle(element, 0, parsed, false, empty);
    return writeFurtherRepetitions(element, *part.entry, result, false, &part, empty);
  }
  trimValue(value, part.laidOutText);
  if (part.namesVariesType && !value.empty()) variesType_.assign(value.data(), value.size());
  int result = endValue(part.type, kind, !value.empty());
  --level_;
  parser_->leaveType();
  if (result < 0) {
    stack_.push(element, part.entry->attributes);
    return result;
  }
  // Nothing beyond a plain value: its delimiter (the current token) is no component or
  // subcomponent separator.
  if (level_ == 0 && element.repeatable && kind == kRepeatSeparator) result |= kFurtherOccurrence;
  bool empty = value.empty();
  if (!empty) stack_.flushWith(*output_, element.name, value, plain, part.entry->attributes);
  if (level_ == 0) endRepetition(element.name, empty, kind);
  if (kind != kRepeatSeparator) return result;  // no further repetition
  return writeFurtherRepetitions(element, *part.entry, result, false, &part, empty);
}

// The particle pushed on the stack, written; then every further repetition of a field that does
// not repeat. part: the particle's plan, when it has one.
int Analyzer::writeOccurrences(const Element& element, const DictionaryEntry& entry, int result,
                               bool startsSegment, const PartPlan* part, bool& empty) {
  result = writeParticle(element, entry, result, startsSegment, part, empty);
  if (result < 0 || scanner_->currentToken() != kRepeatSeparator) return result;
  return writeFurtherRepetitions(element, entry, result, startsSegment, part, empty);
}

// A repetition the definition does not allow is still written, as a further element.
int Analyzer::writeFurtherRepetitions(const Element& element, const DictionaryEntry& entry,
                                      int result, bool startsSegment, const PartPlan* part,
                                      bool& empty) {
  while (result >= 0 && !startsSegment && level_ == 0 && element.typeDepth == 0 &&
         !element.repeatable && scanner_->currentToken() == kRepeatSeparator) {
    stack_.push(element, entry.attributes);
    traceStack();
    const int again = writeParticle(element, entry, 0, false, part, empty);
    if (again < 0) return again;
    result |= again;
  }
  return result;
}

// The particle on top of the stack, its label matched when it starts a segment: its model
// parsed, the surplus skipped, its element written when it found content, and popped. empty
// tells, as the walk goes, whether it found none.
int Analyzer::writeParticle(const Element& element, const DictionaryEntry& entry, int result,
                            bool startsSegment, const PartPlan* part, bool& empty) {
  if (level_ >= 0 && level_ < depthLimit_ && inSegment_) depthLimit_ = kAnyDepth;
  if (startsSegment) variesType_.clear();
  empty = true;
  const int parsed =
      part != nullptr ? readPlannedType(*part) : parseParticle(element, entry, startsSegment);
  return completeParticle(element, result, parsed, startsSegment, empty);
}

// The particle on top of the stack after its model was walked (parsed: what the walk found).
int Analyzer::completeParticle(const Element& element, int result, int parsed, bool startsSegment,
                               bool& empty) {
  if (parsed < 0) return parsed;
  result |= parsed;
  if (result & kContentFound) empty = false;
  if (startsSegment) {
    --level_;
    if (tracing_) {
      trace_ << "********   End Segment: " << element.name << " **************\n"
             << "-> scanning for token <Segment delimiter>\n";
    }
  }
  finishParticle(element, empty);
  // Parts beyond the definition that endElement wrote: the element's start tag is written.
  if (stack_.topOpened()) {
    empty = false;
    result |= kContentFound;
  }
  // A written repetition that holds nothing back needs no look at what follows it.
  const bool repetition = level_ == 0 && element.typeDepth == 0 && !startsSegment &&
                          (empty || stack_.holdsEmptyRepetitions());
  const int next =
      repetition || (level_ == 0 && element.repeatable) ? scanner_->currentToken() : kEndOfInput;
  // Repetitions that follow components beyond the type still belong to this field.
  if (level_ == 0 && element.repeatable && next == kRepeatSeparator) result |= kFurtherOccurrence;
  if (!empty) {
    if (tracing_) stack_.markAll();  // the marks show in the trace only
    stack_.flush(*output_);
  }
  if (repetition) endRepetition(element.name, empty, next);
  traceStack();
  stack_.pop();
  return result;
}

// After a repetition of field, which the token kind next ended: an empty one that a further
// repetition follows is held for the next one written; the field's last repetition drops what is
// held.
void Analyzer::endRepetition(const std::string& field, bool empty, int next) {
  if (next != kRepeatSeparator) {
    stack_.dropEmptyRepetitions();
  } else if (empty) {
    stack_.holdEmptyRepetition(field);
  }
}

// The particle's model walked: a segment's by its plan when it has one (tracing off).
int Analyzer::parseParticle(const Element& element, const DictionaryEntry& entry,
                            bool startsSegment) {
  if (startsSegment && plans_ != nullptr && parser_->typeDepth() == 0) {
    if (const TypePlan* fields = plans_->forSegment(entry)) return followPlan(*fields);
  }
  return parser_->parse(entry, element.name);
}

// What parse of a segment's or composite type's model does, by its plan.
int Analyzer::followPlan(const TypePlan& plan) {
  if (parser_->tooDeep()) return kNestingTooDeep;
  parser_->enterGroup();
  int result = 0;
  for (const PartPlan& part : plan.parts) {
    if (level_ >= depthLimit_) break;  // nor can any part after it start
    int found;
    do {
      found = startPlanned(part);
      if (found < 0) break;
      result |= found;
    } while (part.element.repeatable && (found & kFurtherOccurrence));
    if (found < 0) {
      result = kGroupError;
      break;
    }
  }
  parser_->leaveGroup();
  return result;
}

// What parse of a part's type reference does, by its plan.
int Analyzer::readPlannedType(const PartPlan& part) {
  if (parser_->tooDeep()) return kNestingTooDeep;
  parser_->enterType();
  ++level_;
  const int result =
      readType(part.type, *part.typeEntry, part.read, part.composite, part.laidOutText);
  --level_;
  parser_->leaveType();
  return result;
}

// Reads the label of the segment expected here: kSegmentMatched | kFurtherOccurrence when it
// names that segment, 0 (label left for the next particle) when it names another segment of the
// structure or the input has ended, -1 on an ERROR token. Segments that the structure has no
// place for are taken on the way.
int Analyzer::matchSegmentLabel(const Element& segment) {
  if (tracing_) {
    trace_ << "******** Start Segment: " << segment.name << " **************\n"
           << "-> expecting token \"" << segment.name << "\"\n";
  }
  for (;;) {
    std::string_view label;  // valid until the next token is read
    const int kind = scanner_->nextValue(label);
    if (tracing_) trace_ << "next token after Segmentlabel: " << tokenName(kind) << '\n';
    if (kind == kErrorToken) {
      scanner_->reportError();
      return kHandlerError;
    }
    if (tracing_) trace_ << "found segment \"" << label << "\" in input stream\n";
    trimWhiteSpace(label);
    if (endsLabel(kind) && label == segment.name) return labelMatched(label, kind);
    if (kind == kEndOfInput ||
        (endsLabel(kind) &&
         std::binary_search(structureSegments_.begin(), structureSegments_.end(), label))) {
      depthLimit_ = 0;
      if (tracing_) trace_ << "SEG  [" << label << "] ** ignoring " << segment.name << " **\n";
      scanner_->pushBack();
      return 0;
    }
    // Written beside the expected segment, whose entry waits off the stack meanwhile.
    const std::string attributes = stack_.top().attributes;
    stack_.pop();
    const int taken = takeSegmentOutsideStructure(std::string(label), kind);
    if (taken < 0) return taken;
    stack_.push(segment, attributes);
  }
}

int Analyzer::labelMatched(std::string_view label, int kind) {
  if (tracing_) trace_ << "SEG  [" << label << "]\n";
  ++level_;
  inSegment_ = true;
  depthLimit_ = kind == kFieldSeparator ? kAnyDepth : 0;
  return kSegmentMatched | kFurtherOccurrence;
}

// A segment whose label has been read and that no particle of the structure takes here: an
// empty line is dropped, a malformed one skipped, any other written where it stands, as its
// definition types it or, when the dictionary does not define it, as found; the walk then goes
// on with the next segment. kTaken, or negative on an ERROR token.
int Analyzer::takeSegmentOutsideStructure(const std::string& label, int kind) {
  if (kind == kSegmentTerminator && label.empty()) return kTaken;
  if (!endsLabel(kind) || !isSegmentLabel(label)) return skipMalformedSegment(label, kind);
  if (!definesSegment(label)) return writeUntypedSegment(label, kind);
  return writeSegmentByDefinition(label, kind);
}

// Segment entries list their own fields: "(PID.1?,...".
bool Analyzer::definesSegment(const std::string& label) const {
  const std::string_view model = dictionary_->model(label);
  return model.size() > label.size() + 1 && model[0] == '(' &&
         model.compare(1, label.size(), label) == 0 && model[label.size() + 1] == '.';
}

// A segment typed by its own dictionary entry, its label already read.
int Analyzer::writeSegmentByDefinition(const std::string& label, int kind) {
  if (tracing_) {
    trace_ << "SEG  [" << label << "] ** out of place, written where it stands **\n";
  }
  Element segment;
  segment.name = label;
  const DictionaryEntry& entry = dictionary_->entry(label);
  stack_.push(segment, entry.attributes);
  const int result =
      writeParticle(segment, entry, labelMatched(label, kind), true, nullptr, segment.empty);
  return result < 0 ? result : kTaken;
}

// Every non-empty value as LABEL.n, LABEL.n.m or LABEL.n.m.k, each repetition another LABEL.n.
int Analyzer::writeUntypedSegment(const std::string& label, int kind) {
  if (tracing_) trace_ << "SEG  [" << label << "] ** not in the dictionary, written as found **\n";
  pushNamed(label);
  if (writeUntypedFields(label, 0, kind) < 0) return kHandlerError;
  if (stack_.top().opened) stack_.flush(*output_);
  stack_.pop();
  depthLimit_ = 0;
  inSegment_ = false;
  return kTaken;
}

// The fields after field number last of segment, below the segment's entry on top of the stack,
// as SEGMENT.n with SEGMENT.n.m and SEGMENT.n.m.k parts; kind ended the value before them. The
// kind that ended the last one, or -1 on an ERROR token.
int Analyzer::writeUntypedFields(const std::string& segment, int last, int kind) {
  while (kind == kFieldSeparator || kind == kRepeatSeparator) {
    if (kind == kFieldSeparator) ++last;
    std::string_view first;  // valid until the next token is read
    const int end = scanner_->nextValue(first);
    trimValue(first);
    // An empty value without parts writes nothing: without a trace, no entry is made for it.
    if (!tracing_ && first.empty() && !isOneOf(kBeyondField | bitOf(kErrorToken), end)) {
      if (end == kRepeatSeparator) {
        stack_.holdEmptyRepetition(segment + "." + std::to_string(last));
      } else {
        stack_.dropEmptyRepetitions();
      }
      kind = end;
      continue;
    }
    pushNamed(segment + "." + std::to_string(last));
    traceBeyond(stack_.top().name);
    UntypedValue value{{{std::string(first)}}, end};
    if (end != kErrorToken) readUntypedRest(value, end, true);
    if (value.end == kErrorToken) return kHandlerError;
    const bool written = writeUntypedValue(value);
    if (written) {
      stack_.markAll();
      stack_.flush(*output_);
    }
    if (value.end != kRepeatSeparator) {
      stack_.dropEmptyRepetitions();
    } else if (!written) {
      stack_.holdEmptyRepetition(stack_.top().name);
    }
    stack_.pop();
    kind = value.end;
  }
  limitDepthAfter(kind);
  return kind;
}

int Analyzer::skipMalformedSegment(const std::string& label, int kind) {
  if (tracing_) trace_ << "SEG  [" << label << "] ** malformed, skipped **\n";
  int values = 0;
  while (kind != kSegmentTerminator && kind != kEndOfInput) {
    std::string value;
    kind = scanner_->nextToken(value);
    if (kind == kErrorToken) return kHandlerError;
    trimValue(value);
    if (!value.empty()) ++values;
  }
  depthLimit_ = 0;
  inSegment_ = false;
  if (report_ != nullptr) {
    ++report_->segments;
    report_->values += values;
    warn("\"" + label.substr(0, kMaxLabelInWarning) +
         "\": malformed segment label, segment skipped");
  }
  return kTaken;
}

// After the structure's walk: every segment still in the input, where it stands.
int Analyzer::writeSegmentsLeft() {
  for (;;) {
    std::string label;
    const int kind = scanner_->nextToken(label);
    if (kind == kEndOfInput) return 0;
    if (kind == kErrorToken) return kHandlerError;
    trimWhiteSpace(label);
    const int taken = takeSegmentOutsideStructure(label, kind);
    if (taken < 0) return taken;
  }
}

void Analyzer::pushNamed(const std::string& name) {
  Element element;
  element.name = name;
  stack_.push(element, "");
}

Analyzer::UntypedValue Analyzer::readUntypedValue() {
  UntypedValue value{{{}}, kEndOfInput};
  readUntypedRest(value, kComponentSeparator, true);
  return value;
}

// Reads on into value after a value that kind ended: further subcomponents, and with components
// also further components. value.end is set to the kind that ends the value.
void Analyzer::readUntypedRest(UntypedValue& value, int kind, bool components) {
  bool first = value.components.back().empty();
  while (first || kind == kSubcomponentSeparator || (components && kind == kComponentSeparator)) {
    if (kind == kComponentSeparator && !first) value.components.emplace_back();
    first = false;
    std::string text;
    kind = scanner_->nextToken(text);
    if (kind == kErrorToken) break;
    trimValue(text);
    value.components.back().push_back(text);
  }
  value.end = kind;
}

// Writes value below the entry on top of the stack: a single value as its text, components and
// subcomponents as elements named after it. True when anything was non-empty.
bool Analyzer::writeUntypedValue(const UntypedValue& value) {
  const auto& components = value.components;
  if (components.size() == 1 && components.front().size() == 1) {
    if (components.front().front().empty()) return false;
    stack_.top().data = components.front().front();
    return true;
  }
  const std::string parent = stack_.top().name;
  bool content = false;
  for (std::size_t c = 0; c < components.size(); ++c) {
    content = writeUntypedComponent(parent + "." + std::to_string(c + 1), components[c]) || content;
  }
  return content;
}

// One component named name: a single value as its text, subcomponents as name.k elements. True
// when anything was non-empty.
bool Analyzer::writeUntypedComponent(const std::string& name,
                                     const std::vector<std::string>& subcomponents) {
  if (subcomponents.size() == 1) return writeUntypedLeaf(name, subcomponents.front());
  pushNamed(name);
  bool found = false;
  for (std::size_t k = 0; k < subcomponents.size(); ++k) {
    found = writeUntypedLeaf(name + "." + std::to_string(k + 1), subcomponents[k]) || found;
  }
  if (found) stack_.flush(*output_);
  stack_.pop();
  return found;
}

bool Analyzer::writeUntypedLeaf(const std::string& name, const std::string& text) {
  if (text.empty()) return false;
  pushNamed(name);
  stack_.top().data = text;
  stack_.markAll();
  stack_.flush(*output_);
  stack_.pop();
  return true;
}

int Analyzer::endElement(Element& element) { return finishParticle(element, element.empty); }

int Analyzer::finishParticle(const Element& element, bool empty) {
  if (tracing_) traceEvent(" endElement       ", element, empty ? "" : " #");
  if (level_ < 0) {
    const int kind = scanner_->currentToken();
    if (depthLimit_ != 0 && (kind == kFieldSeparator || kind == kRepeatSeparator)) {
      const int last = memberCount(dictionary_->model(element.name));
      if (writeUntypedFields(element.name, last, kind) < 0) return kHandlerError;
    }
    if (depthLimit_ != 0) {
      skipValues(kBeyondSegment, "WARN: ignoring extra field: ", element, Surplus::kFields);
    }
    depthLimit_ = 0;
    inSegment_ = false;
  } else if (level_ <= 1 && isOneOf(kBeyondField, scanner_->currentToken())) {
    // What a field or component holds beyond its type starts with one of these separators.
    if (level_ == 0) {
      writeExtraParts(element, kComponentSeparator);
      skipValues(kBeyondField, "WARN: ignoring extra component: ", element, Surplus::kComponents);
    } else {
      writeExtraParts(element, kSubcomponentSeparator);
      skipValues(kBeyondComponent, "WARN: ignoring extra subcomponent: ", element,
                 Surplus::kSubcomponents);
    }
  }
  return active_ ? 0 : kHandlerError;
}

// The components of a field (separator: the component separator) or subcomponents of a component
// (the subcomponent separator) beyond its type, below its entry on top of the stack, named on
// after the type's own parts: CE.7, CE.8; a component's subcomponents as CE.7.1, CE.7.2.
void Analyzer::writeExtraParts(const Element& element, int separator) {
  if (scanner_->currentToken() != separator) return;
  const std::string type = typeOf(element);
  const std::string prefix = type.empty() ? element.name : type;
  int last = memberCount(dictionary_->model("%" + type));
  while (scanner_->currentToken() == separator) {
    UntypedValue value{{{}}, kEndOfInput};
    if (separator == kComponentSeparator) {
      readUntypedRest(value, separator, false);
    } else {  // a subcomponent has no parts of its own
      std::string text;
      value.end = scanner_->nextToken(text);
      trimValue(text);
      value.components.back().push_back(text);
    }
    if (value.end == kErrorToken) break;
    const std::string name = prefix + "." + std::to_string(++last);
    traceBeyond(name);
    writeUntypedComponent(name, value.components.front());
  }
  limitDepthAfter(scanner_->currentToken());
}

// Drops values while the last token is one of kinds (a bit per kind); the token that ends the
// skipped run then says what may follow, as after any value. element is the segment, field or
// component whose definition the values go beyond.
void Analyzer::skipValues(unsigned kinds, const char* warning, const Element& element,
                          Surplus surplus) {
  int kind = scanner_->currentToken();
  if (!isOneOf(kinds, kind)) return;
  SkipPlace place{report_ != nullptr ? firstSkippedNumber(element, surplus) : 0};
  while (isOneOf(kinds, kind)) {
    const int delimiter = kind;
    std::string value;
    kind = scanner_->nextToken(value);
    if (tracing_) {
      trace_ << kIndent << ' ' << warning << value << '\n'
             << kIndent << " next: " << tokenName(kind) << '\n';
    }
    if (report_ != nullptr) countSkipped(element, surplus, delimiter, value, place);
  }
  limitDepthAfter(kind);
}

// The number of the part before the first skipped value: the last one the definition lists.
int Analyzer::firstSkippedNumber(const Element& element, Surplus surplus) const {
  if (surplus == Surplus::kFields) return memberCount(dictionary_->model(element.name));
  return memberCount(dictionary_->model("%" + typeOf(element)));
}

// The type a field or component was read as: its entry's, or for OBX-5 the one OBX-2 named.
std::string Analyzer::typeOf(const Element& element) const {
  const std::string_view model = dictionary_->model(element.name);
  std::string type(model.size() > 1 && model[0] == '%' ? model.substr(1) : std::string_view());
  if (element.name == kVariesField && !variesType_.empty()) {
    const std::string_view named = dictionary_->model("%" + variesType_);
    if (!named.empty() && named != kAnyModel) return variesType_;
  }
  return type;
}

// One skipped value: counted when not empty, with a warning for the first of each part.
void Analyzer::countSkipped(const Element& element, Surplus surplus, int delimiter,
                            const std::string& value, SkipPlace& place) {
  if ((surplus == Surplus::kFields && delimiter == kFieldSeparator) ||
      (surplus == Surplus::kComponents && delimiter == kComponentSeparator) ||
      (surplus == Surplus::kSubcomponents && delimiter == kSubcomponentSeparator)) {
    ++place.number;
    place.counted = false;
  }
  std::string trimmed = value;
  trimValue(trimmed);
  if (trimmed.empty()) return;
  ++report_->values;
  if (place.counted) return;
  place.counted = true;
  const std::string definition = ": beyond the v" + version_ + " definition of ";
  if (surplus == Surplus::kFields) {
    ++report_->fields;
    warn(element.name + "." + std::to_string(place.number) + definition + element.name);
  } else {
    ++report_->components;
    warn(element.name + "." + std::to_string(place.number) + definition + typeOf(element));
  }
}

void Analyzer::warn(const std::string& warning) {
  if (report_ == nullptr || report_->warnings.size() >= kMaxWarnings) return;
  if (report_->warnings.empty() || report_->warnings.back() != warning) {
    report_->warnings.push_back(warning);
  }
}

// What a conversion that stopped could not convert: the segments from where it stopped.
void Analyzer::reportStop(const std::string& reason) {
  if (report_ == nullptr) return;
  const std::string input = scanner_->input();
  const std::size_t from = std::min<std::size_t>(std::max(scanner_->position(), 0), input.size());
  int segments = 0;
  bool inLine = false;
  for (std::size_t i = from; i < input.size(); ++i) {
    const bool lineEnd = input[i] == '\r' || input[i] == '\n';
    if (!lineEnd && !inLine) ++segments;
    inLine = !lineEnd;
  }
  if (segments == 0) return;  // stopped after the last segment: nothing is lost
  report_->segments += segments;
  warn(reason + ": " + std::to_string(segments) + " segment(s) not converted");
}

int Analyzer::startComplexType(Element& element) {
  if (!active_) return kHandlerError;
  ++level_;
  traceEvent(" startComplexType ", element);
  const DictionaryEntry& entry =
      element.entry != nullptr ? *element.entry : dictionary_->entry("%" + element.name);
  const std::string_view field = stack_.empty() ? std::string_view() : stack_.top().name;
  return readType(element, entry, typeRead(element.typeDepth, field, entry.model), nullptr,
                  isLaidOutText(element.name));
}

// A field's, component's or subcomponent's type: its value read, or its parts written, by their
// plan when given; laidOut: the type is text laid out for display.
int Analyzer::readType(const Element& type, const DictionaryEntry& entry, TypeRead read,
                       const TypePlan* parts, bool laidOut) {
  switch (read) {
    case TypeRead::kVaries:
      return readVariesValue(type, entry);
    case TypeRead::kUntypedField:
      return readUntypedField();
    case TypeRead::kValue:
      return readValue(type, laidOut);
    case TypeRead::kComposite:
      break;
  }
  return parseComposite(entry, parts);
}

// The top group is named after the type's entry, "%" and the type name.
int Analyzer::parseComposite(const DictionaryEntry& entry, const TypePlan* parts) {
  if (level_ > depthLimit_) return 0;
  const int result = parts != nullptr ? followPlan(*parts) : parser_->parse(entry, entry.name);
  return result < 0 ? result : result | kComplexTypeParsed;
}

// OBX-5, whatever its entry declares: as the type OBX-2 names when the dictionary defines it;
// every component kept, untyped, when it does not; as declared when OBX-2 is empty.
int Analyzer::readVariesValue(const Element& type, const DictionaryEntry& declared) {
  const DictionaryEntry& entry = variesType_.empty() ? declared : variesEntry();
  const std::string_view model = entry.model;
  if (model == kPrimitiveModel) {
    return readValue(type, isLaidOutText(variesType_.empty() ? type.name : variesType_));
  }
  if (!model.empty() && model != kAnyModel) {
    return parseComposite(entry,
                          plans_ != nullptr ? plans_->forType(entry, type.typeDepth) : nullptr);
  }
  return readUntypedField();
}

// The entry of the type OBX-2 named; looked up again only when another type is named.
const DictionaryEntry& Analyzer::variesEntry() {
  if (variesEntry_ == nullptr || variesEntryType_ != variesType_) {
    variesEntry_ = &dictionary_->entry("%" + variesType_);
    variesEntryType_ = variesType_;
  }
  return *variesEntry_;
}

int Analyzer::readUntypedField() {
  if (tracing_) trace_ << kIndent << " ANY: ";
  if (level_ > depthLimit_) {
    if (tracing_) trace_ << '\n';
    return 0;
  }
  return finishUntypedField(readUntypedValue());
}

// Writes a field read without a type below its entry on top of the stack.
int Analyzer::finishUntypedField(const UntypedValue& value) {
  const int result = writeUntypedValue(value) ? kContentFound : 0;
  if (tracing_) traceNext(value.end);
  limitDepthAfter(value.end);
  if (value.end == kErrorToken) return kHandlerError;
  return value.end == kRepeatSeparator ? result | kFurtherOccurrence : result;
}

// Reads one value of a primitive type into the innermost open element; laidOut: text laid out
// for display.
int Analyzer::readValue(const Element& type, bool laidOut) {
  if (tracing_) trace_ << kIndent << ' ' << valueLabel(type.typeDepth);
  if (level_ > depthLimit_) {
    if (tracing_) trace_ << '\n';
    return 0;
  }
  std::string_view value;
  const int kind = scanner_->nextValue(value);
  return takeValue(type, value, kind, laidOut);
}

// The value just read, which kind ended, into the innermost open element.
int Analyzer::takeValue(const Element& type, std::string_view value, int kind, bool laidOut) {
  std::string gathered;  // the pieces of a value that holds separators, joined again
  if (holdsParts(type.typeDepth, kind)) {
    // A subcomponent separator inside a primitive value is kept as its text.
    std::vector<std::string> pieces{std::string(value)};
    while (kind == kSubcomponentSeparator && type.typeDepth <= 1) {
      pieces.emplace_back();
      kind = scanner_->nextToken(pieces.back());
    }
    // A field of a primitive type holding components is written as found: FIELD.n parts.
    if (kind == kComponentSeparator && type.typeDepth == 0) {
      UntypedValue parts{{pieces}, kind};
      for (std::string& piece : parts.components.front()) trimValue(piece);
      readUntypedRest(parts, kind, true);
      return finishUntypedField(parts);
    }
    gathered = joined(pieces, scanner_->subcomponentSeparator());
    value = gathered;
  }
  trimValue(value, laidOut);
  if (!value.empty()) {
    if (tracing_) trace_ << " [" << value << ']';
    if (!stack_.empty()) {
      stack_.top().data.assign(value.data(), value.size());
      if (namesVariesType(stack_.top().name)) variesType_.assign(value.data(), value.size());
    }
  }
  return endValue(type, kind, !value.empty());
}

// What follows a value that kind ended, found when it is not empty.
int Analyzer::endValue(const Element& type, int kind, bool found) {
  const int result = found ? kContentFound : 0;
  if (tracing_) traceNext(kind);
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
    // After an ERROR token the open elements stay for run to close; the token stays unread, so
    // run reports the input as not exhausted.
    if (writeSegmentsLeft() < 0) return kHandlerError;
    if (!sequence.empty || stack_.top().opened) stack_.flush(*output_);
    traceStack();
    stack_.pop();
  }
  if (tracing_) {
    traceEvent(" endSequence      ", sequence,
               "  [" + std::to_string(sequence.counter) + "]" + (sequence.empty ? "" : " #"));
  }
  return 0;
}

void Analyzer::traceEvent(const char* label, const Element& element, std::string_view tail) {
  if (!tracing_) return;
  trace_ << label << ' ' << level_ << ' ' << depthLimit_ << ' ' << element.typeDepth << ' '
         << element.groupDepth << ' ' << element.name << (element.optional ? " ?" : "")
         << (element.repeatable ? " *" : "") << tail << '\n';
}

// The end of a value's trace line, and the kind of the token after it.
void Analyzer::traceNext(int kind) {
  trace_ << '\n' << kIndent << " next: " << tokenName(kind) << '\n';
}

void Analyzer::traceBeyond(const std::string& name) {
  if (tracing_) trace_ << kIndent << " beyond the definition, written as " << name << '\n';
}

void Analyzer::traceStack() {
  if (!tracing_) return;
  trace_ << kIndent << " T: ";
  stack_.dump(trace_);
  trace_ << '\n';
}

}  // namespace hl7
