// CHL7XML's XML readers: query acknowledgement, query, query response and sample result.
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/received_tree.h"
#include "core/record_map.h"
#include "core/text.h"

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
class DisplayLines {
 public:
  explicit DisplayLines(_HL7SamInfo& sample) : sample_(sample) {}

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
    if (k < kStoredSampleLines) {
      StoreField(sample_, kSampleLines[k], openLine_.value);
      return;
    }
    if (k < kFirstItemEntry || itemsEnded_) return;
    if (openLine_.value.empty() || items_ == HL7XML_MAX_ITEMS) {
      itemsEnded_ = true;
      return;
    }
    _HL7ItemInfo& item = sample_.Items[items_++];
    for (int place = 0; place < kItemFieldCount; ++place) {
      const std::string_view component = openLine_.components[place];
      if (!component.empty()) StoreField(item, kItemFields[place].field, component);
    }
  }

  _HL7SamInfo& sample_;
  std::size_t lines_ = 0;  // opened so far
  int items_ = 0;
  bool itemsEnded_ = false;
  DisplayLine openLine_;
  bool hasOpenLine_ = false;
  bool openLineChanged_ = false;
  std::string joined_;           // the segment's texts, each followed by "^"
  std::size_t valueLength_ = 0;  // of joined_ without its last "^"
  std::array<std::string_view, kItemFieldCount> places_;
};

// Only a DSR_Q03 element that the library read to its end is a query response.
bool ReadResponse(const char* text, _HL7SamInfo& sample) {
  const ReceivedTree tree(text);
  if (!tree.HasRoot() || !tree.RootComplete()) return false;
  const XmlElement message = tree.Root();
  if (message.Name() != "DSR_Q03") return false;
  DisplayLines lines(sample);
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

void StoreResultValue(const ResultTarget& target, int& counter, std::string_view value,
                      _HL7SamInfo& sample) {
  switch (target.kind) {
    case ResultTarget::Kind::kNextItem:
      CountItem(counter);
      break;
    case ResultTarget::Kind::kItemField:
      if (_HL7ItemInfo* item = OpenItem(sample, counter)) StoreField(*item, target.field, value);
      break;
    case ResultTarget::Kind::kSampleField:
      StoreField(sample, target.field, value);
      break;
    case ResultTarget::Kind::kNothing:
      break;
  }
  sample.ItemCount = StoredItemCount(counter);
}

// Every text of a field reaches the record under the field's name: its own text, or each
// component's, or each subcomponent's.
void ReadResult(const char* text, _HL7SamInfo& sample) {
  int counter = 0;
  ForEachField(text, [&](const XmlElement& field) {
    const ResultTarget target = ResultTargetOf(field.Name());
    if (!HasChildElement(field)) {
      const std::string_view value = field.Text();
      if (!value.empty()) StoreResultValue(target, counter, value, sample);
      return;
    }
    for (const XmlElement& component : ChildrenOf(field)) {
      if (!HasChildElement(component)) {
        StoreResultValue(target, counter, component.Text(), sample);
        continue;
      }
      for (const XmlElement& subcomponent : ChildrenOf(component)) {
        StoreResultValue(target, counter, subcomponent.Text(), sample);
      }
    }
  });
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

bool CHL7XML::GetDSRQ03XML(char* xmlMessage, _HL7SamInfo& sample) {
  std::memset(&sample, 0, sizeof sample);
  const bool read = EmptyOnFailure<bool>([&] { return hl7xml::ReadResponse(xmlMessage, sample); });
  if (!read) std::memset(&sample, 0, sizeof sample);  // lines placed before a failed allocation
  return read;
}

void CHL7XML::GetORUR01XML(char* xmlMessage, _HL7SamInfo& sample) {
  std::memset(&sample, 0, sizeof sample);
  EmptyOnFailure<void>([&] { hl7xml::ReadResult(xmlMessage, sample); });
}

void CHL7XML::ORUR01Parse(int& itemCounter, const char* fieldName, const char* value,
                          _HL7SamInfo& sample) {
  EmptyOnFailure<void>([&] {
    hl7xml::StoreResultValue(hl7xml::ResultTargetOf(hl7xml::ArgumentText(fieldName)), itemCounter,
                             hl7xml::ArgumentText(value), sample);
  });
}
