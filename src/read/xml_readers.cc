// CHL7XML's XML readers: query acknowledgement, query, query response and sample result.
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HL7XML.h"
#include "core/cut_notes.h"
#include "core/empty_on_failure.h"
#include "core/received_tree.h"
#include "core/record_map.h"
#include "core/text.h"
#include "hl7_read.h"

namespace hl7xml {
namespace {

constexpr std::size_t kMaxDisplayLines = 100;
// DSP lines 1 to 16 are the sample's scalar fields; the 17th (the item count) is not read back.
constexpr std::size_t kStoredSampleLines = kItemCountLine - 1;
constexpr std::size_t kFirstItemEntry = kFirstItemLine - 1;  // lines counted from 0

// Calls take(field) for every field element of the message, in document order.
template <typename Take>
void ForEachField(const char* text, Take take) {
  const ReceivedTree tree(text);
  if (!tree.HasRoot()) return;
  for (const XmlElement& segment : ChildrenOf(tree.Root())) {
    for (const XmlElement& field : ChildrenOf(segment)) take(field);
  }
}

void ReadQueryAck(const char* text, std::string& status) {
  ForEachField(text, [&](const XmlElement& field) {
    if (!HasChildElement(field) && field.Name() == "QAK.2") status += field.Text();
  });
}

void ReadQuery(const char* text, std::string& sampleId, std::string& startTime,
               std::string& endTime) {
  ForEachField(text, [&](const XmlElement& field) {
    const std::string_view name = field.Name();
    std::string* target = name == "QRD.8"   ? &sampleId
                          : name == "QRF.2" ? &startTime
                          : name == "QRF.3" ? &endTime
                                            : nullptr;
    if (target == nullptr) return;
    for (const XmlElement& component : ChildrenOf(field)) {
      if (!HasChildElement(component)) *target += component.Text();
    }
  });
}

// The place of a component among its field's components: the digits after the last dot of its
// name (CE.4 is the 4th), or the place after the previous component's for a name without them.
int ComponentPlace(std::string_view name, int previousPlace) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size() ||
      !std::isdigit(static_cast<unsigned char>(name[dot + 1]))) {
    return previousPlace < INT_MAX ? previousPlace + 1 : previousPlace;
  }
  // A name is a view into the text, and the byte after it is no digit (digits belong to names):
  // the conversion stops inside the text without a copy of the digits.
  return DecimalValue(name.data() + dot + 1);
}

// One DSP line of a query response: its value, the texts of the non-empty DSP components of
// its segment joined by "^", and those components at their places, whichever DSP field holds
// them (a later one at the same place wins).
struct DisplayLine {
  std::string value;
  std::array<std::string_view, kItemFieldCount> components;  // into the tree's texts
};

// Reads the DSP lines of a query response in document order, at most kMaxDisplayLines, into the
// record: lines 1 to 16 fill the scalar fields, line 17 is skipped, and the lines after it are
// items until the first empty one. Each non-empty DSP component sets the value of the line opened
// last to the texts of its segment so far; the line is placed once the next one opens or the
// document ends, when that can no longer change, so a segment of many components is read in
// linear time and only one line is held at a time.
template <typename Notes>
class DisplayLines {
 public:
  DisplayLines(_HL7SamInfo& sample, Notes notes) : sample_(sample), notes_(notes) {}

  void TakeSegment(const XmlElement& segment) {
    joined_.clear();
    places_ = {};
    for (const XmlElement& field : ChildrenOf(segment)) TakeField(field);
    SettleOpenLine(true);
  }

  // Places the line opened last and counts the items.
  void Finish() {
    PlaceOpenLine();
    sample_.ItemCount = items_;
    notes_.Items(itemLines_, "item lines");
  }

 private:
  // A field of text whose name holds "DSP" (DSP.1) opens the next line.
  void TakeField(const XmlElement& field) {
    const bool isDisplay = field.Name().find("DSP") != std::string_view::npos;
    if (!HasChildElement(field)) {
      if (isDisplay && !field.Text().empty()) OpenLine();
      return;
    }
    int place = 0;
    for (const XmlElement& component : ChildrenOf(field)) {
      place = ComponentPlace(component.Name(), place);
      if (HasChildElement(component)) continue;  // subcomponents are not read
      const std::string_view text = component.Text();
      if (!isDisplay || text.empty()) continue;
      if (place >= 1 && place <= kItemFieldCount) places_[place - 1] = text;
      joined_ += text;
      valueLength_ = joined_.size();
      openLineChanged_ = true;
      joined_ += '^';
    }
  }

  void OpenLine() {
    SettleOpenLine(false);
    PlaceOpenLine();
    hasOpenLine_ = lines_ < kMaxDisplayLines;  // without room, what follows is dropped
    if (hasOpenLine_) ++lines_;
    openLine_.value.clear();
    openLine_.components = {};
  }

  // At the segment's end its texts are not needed again: they change places with the line's.
  void SettleOpenLine(bool segmentEnds) {
    if (hasOpenLine_ && openLineChanged_) {
      if (segmentEnds) {
        openLine_.value.swap(joined_);
        openLine_.value.resize(valueLength_);
      } else {
        openLine_.value.assign(joined_, 0, valueLength_);
      }
      openLine_.components = places_;
    }
    openLineChanged_ = false;
  }

  // Line k (from 0) is the lines_-th opened.
  void PlaceOpenLine() {
    if (!hasOpenLine_) return;
    const std::size_t k = lines_ - 1;
    const auto path = [&](int component) {
      return ValuePath("DSP", static_cast<int>(lines_), 3, component);
    };
    if (k < kStoredSampleLines) {
      notes_.Store(sample_, kSampleLines[k], openLine_.value, [&] { return path(0); });
      return;
    }
    if (k < kFirstItemEntry || itemsEnded_) return;
    if (openLine_.value.empty()) {
      itemsEnded_ = true;
      return;
    }
    CountItem(itemLines_);  // the lines past the fiftieth are counted, not stored
    if (items_ == HL7XML_MAX_ITEMS) {
      itemsEnded_ = !Notes::Wanted();
      return;
    }
    const int index = items_++;
    _HL7ItemInfo& item = sample_.Items[index];
    for (int place = 0; place < kItemFieldCount; ++place) {
      const std::string_view component = openLine_.components[place];
      if (component.empty()) continue;
      notes_.Store(item, index, kItemFields[place].field, component,
                   [&] { return path(place + 1); });
    }
  }

  _HL7SamInfo& sample_;
  Notes notes_;
  std::size_t lines_ = 0;  // opened so far
  int items_ = 0;
  int itemLines_ = 0;  // items_ and those beyond the fiftieth
  bool itemsEnded_ = false;
  DisplayLine openLine_;
  bool hasOpenLine_ = false;
  bool openLineChanged_ = false;
  std::string joined_;           // the segment's texts, each followed by "^"
  std::size_t valueLength_ = 0;  // of joined_ without its last "^"
  std::array<std::string_view, kItemFieldCount> places_;
};

// Only a DSR_Q03 element that the library read to its end is a query response.
template <typename Notes>
bool ReadResponse(const char* text, _HL7SamInfo& sample, Notes notes) {
  const ReceivedTree tree(text);
  if (!tree.HasRoot() || !tree.RootComplete()) return false;
  const XmlElement message = tree.Root();
  if (message.Name() != "DSR_Q03") return false;
  DisplayLines<Notes> lines(sample, notes);
  for (const XmlElement& segment : ChildrenOf(message)) lines.TakeSegment(segment);
  lines.Finish();
  return true;
}

// What the values of a field name do: OBX.1 opens the next item, item fields go to the open one,
// record fields to the record, other names store nothing.
struct ResultTarget {
  enum class Kind { kNothing, kNextItem, kItemField, kSampleField } kind = Kind::kNothing;
  FieldRef field{};
};

ResultTarget ResultTargetOf(std::string_view name) {
  std::string_view segment;
  int field = 0;
  if (!SplitFieldName(name, segment, field)) return {};
  if (segment == "OBX" && field == 1) return {ResultTarget::Kind::kNextItem};
  const ItemField* itemField = segment == "OBX" ? FindObxItemField(field) : nullptr;
  if (itemField != nullptr) return {ResultTarget::Kind::kItemField, itemField->field};
  if (const SampleField* target = FindResultField(segment, field)) {
    return {ResultTarget::Kind::kSampleField, target->ref};
  }
  return {};
}

// path() names the value's place for a note of a cut.
template <typename Notes, typename Path>
void StoreResultValue(const ResultTarget& target, int& counter, std::string_view value,
                      _HL7SamInfo& sample, Notes& notes, Path path) {
  switch (target.kind) {
    case ResultTarget::Kind::kNextItem:
      CountItem(counter);
      break;
    case ResultTarget::Kind::kItemField:
      if (_HL7ItemInfo* item = OpenItem(sample, counter)) {
        notes.Store(*item, counter - 1, target.field, value, path);
      }
      break;
    case ResultTarget::Kind::kSampleField:
      notes.Store(sample, target.field, value, path);
      break;
    case ResultTarget::Kind::kNothing:
      break;
  }
  sample.ItemCount = StoredItemCount(counter);
}

// The occurrence of each segment element by name, counted for the paths of the notes.
class SegmentCounts {
 public:
  int Next(std::string_view name) {
    for (auto& [seen, count] : counts_) {
      if (seen == name) return ++count;
    }
    counts_.emplace_back(name, 1);
    return 1;
  }

 private:
  std::vector<std::pair<std::string_view, int>> counts_;  // names are views into the tree
};

// Every text of a field of the occurrence-th segment of its name reaches the record under the
// field's name: its own text, or each component's, or each subcomponent's.
template <typename Notes>
void ReadResultField(const XmlElement& field, int occurrence, int& counter, _HL7SamInfo& sample,
                     Notes& notes) {
  const ResultTarget target = ResultTargetOf(field.Name());
  const auto pathAt = [&](int component, int subcomponent) {
    std::string_view segment;
    int number = 0;
    SplitFieldName(field.Name(), segment, number);
    return ValuePath(segment, occurrence, number, component, subcomponent);
  };
  if (!HasChildElement(field)) {
    const std::string_view value = field.Text();
    if (!value.empty()) {
      StoreResultValue(target, counter, value, sample, notes, [&] { return pathAt(0, 0); });
    }
    return;
  }
  int place = 0;  // counted only for the notes' paths
  for (const XmlElement& component : ChildrenOf(field)) {
    if (Notes::Wanted()) place = ComponentPlace(component.Name(), place);
    if (!HasChildElement(component)) {
      StoreResultValue(target, counter, component.Text(), sample, notes,
                       [&] { return pathAt(place, 0); });
      continue;
    }
    int subplace = 0;
    for (const XmlElement& subcomponent : ChildrenOf(component)) {
      if (Notes::Wanted()) subplace = ComponentPlace(subcomponent.Name(), subplace);
      StoreResultValue(target, counter, subcomponent.Text(), sample, notes,
                       [&] { return pathAt(place, subplace); });
    }
  }
}

template <typename Notes>
void ReadResult(const char* text, _HL7SamInfo& sample, Notes notes) {
  int counter = 0;
  SegmentCounts counts;
  const ReceivedTree tree(text);
  if (tree.HasRoot()) {
    for (const XmlElement& segment : ChildrenOf(tree.Root())) {
      const int occurrence = Notes::Wanted() ? counts.Next(segment.Name()) : 0;
      for (const XmlElement& field : ChildrenOf(segment)) {
        ReadResultField(field, occurrence, counter, sample, notes);
      }
    }
  }
  notes.Items(counter, "OBX segments");
}

}  // namespace
}  // namespace hl7xml

using hl7xml::EmptyOnFailure;

void CHL7XML::GetQAK(char* xmlMessage, std::string& queryResponseStatus) {
  EmptyOnFailure<void>([&] { hl7xml::ReadQueryAck(xmlMessage, queryResponseStatus); });
}

void CHL7XML::GetQRYQ02XML(char* xmlMessage, std::string& sampleId, std::string& startTime,
                           std::string& endTime) {
  EmptyOnFailure<void>([&] { hl7xml::ReadQuery(xmlMessage, sampleId, startTime, endTime); });
}

namespace hl7xml {
namespace {

template <typename Notes>
bool ReadResponseInto(const char* xmlMessage, _HL7SamInfo& sample, Notes notes) {
  std::memset(&sample, 0, sizeof sample);
  const bool read = EmptyOnFailure<bool>([&] { return ReadResponse(xmlMessage, sample, notes); });
  if (!read) std::memset(&sample, 0, sizeof sample);  // lines placed before a failed allocation
  return read;
}

template <typename Notes>
void ReadResultInto(const char* xmlMessage, _HL7SamInfo& sample, Notes notes) {
  std::memset(&sample, 0, sizeof sample);
  const bool read = EmptyOnFailure<bool>([&] {
    ReadResult(xmlMessage, sample, notes);
    return true;
  });
  if (!read) std::memset(&sample, 0, sizeof sample);  // results placed before a failed allocation
}

}  // namespace
}  // namespace hl7xml

bool CHL7XML::GetDSRQ03XML(char* xmlMessage, _HL7SamInfo& sample) {
  return hl7xml::ReadResponseInto(xmlMessage, sample, hl7xml::NoCutNotes());
}

void CHL7XML::GetORUR01XML(char* xmlMessage, _HL7SamInfo& sample) {
  hl7xml::ReadResultInto(xmlMessage, sample, hl7xml::NoCutNotes());
}

bool hl7::GetDSRQ03XML(const char* xmlMessage, _HL7SamInfo& sample, ReadReport& report) {
  report = ReadReport();
  return hl7xml::ReadResponseInto(xmlMessage, sample, hl7xml::CutNotes(&report));
}

void hl7::GetORUR01XML(const char* xmlMessage, _HL7SamInfo& sample, ReadReport& report) {
  report = ReadReport();
  hl7xml::ReadResultInto(xmlMessage, sample, hl7xml::CutNotes(&report));
}

void CHL7XML::ORUR01Parse(int& itemCounter, const char* fieldName, const char* value,
                          _HL7SamInfo& sample) {
  EmptyOnFailure<void>([&] {
    hl7xml::NoCutNotes notes;
    hl7xml::StoreResultValue(hl7xml::ResultTargetOf(hl7xml::ArgumentText(fieldName)), itemCounter,
                             hl7xml::ArgumentText(value), sample, notes,
                             [] { return std::string(); });
  });
}
