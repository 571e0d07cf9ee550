// CHL7XML's ER7 readers: frame strip, message type, acknowledgements, queries, samples.
#include <cstring>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "core/cut_notes.h"
#include "core/er7_format.h"
#include "core/record_map.h"
#include "core/result_buffer.h"
#include "core/text.h"
#include "hl7_read.h"
#include "read/er7_text.h"

namespace hl7xml {
namespace {

// The decimal conversion reads a NUL-terminated copy.
int NumberOf(std::string_view text) { return DecimalValue(std::string(text)); }

// Cuts a received text to the capacity of a GetACKHL7 buffer.
void StoreAckText(char* buffer, std::string_view text) {
  StoreBoundedText(buffer, HL7XML_ACK_TEXT_CAPACITY, text);
}

class MessageTypeReader final : public Er7FieldHandler {
 public:
  bool Take(const Er7Field& field) override {
    pair.TakeFrom(field);
    return true;
  }

  MessageType pair;
};

// QCK^Q02: MSH-10 of any message, QAK-2 appended.
class QueryAckReader final : public Er7FieldHandler {
 public:
  QueryAckReader(std::string& controlId, std::string& status)
      : controlId_(controlId), status_(status) {}

  bool Take(const Er7Field& field) override {
    pair_.TakeFrom(field);
    if (field.Is(kHeaderSegment, 10)) controlId_ = field.text;
    if (pair_.Is("QCK", "Q02") && field.Is("QAK", 2)) status_ += field.text;
    return true;
  }

 private:
  std::string& controlId_;
  std::string& status_;
  MessageType pair_;
};

// ACK^R01: MSA-1, MSA-2, MSA-3 into the caller's buffers, MSA-6 by the decimal conversion.
class AckReader final : public Er7FieldHandler {
 public:
  AckReader(char* controlId, char* code, char* text, int& error)
      : controlId_(controlId), code_(code), text_(text), error_(error) {}

  bool Take(const Er7Field& field) override {
    // Peers answer a result with an MSH-9 of ACK alone as well as with ACK^R01.
    if (field.Is(kHeaderSegment, 9)) bareAck_ = field.text == "ACK";
    pair_.TakeFrom(field);
    if (!(bareAck_ || pair_.Is("ACK", "R01")) || !field.In("MSA")) return true;
    switch (field.number) {
      case 1:
        StoreAckText(code_, field.text);
        break;
      case 2:
        StoreAckText(controlId_, field.text);
        break;
      case 3:
        StoreAckText(text_, field.text);
        break;
      case 6:
        error_ = NumberOf(field.text);
        break;
    }
    return true;
  }

 private:
  char* controlId_;
  char* code_;
  char* text_;
  int& error_;
  MessageType pair_;
  bool bareAck_ = false;
};

// QRY^Q02: MSH-10 of any message, QRD-8, QRF-2 and QRF-3 of a query, all appended.
class QueryReader final : public Er7FieldHandler {
 public:
  QueryReader(std::string& controlId, std::string& sampleId, std::string& start, std::string& end)
      : controlId_(controlId), sampleId_(sampleId), start_(start), end_(end) {}

  bool Take(const Er7Field& field) override {
    pair_.TakeFrom(field);
    if (field.Is(kHeaderSegment, 10)) controlId_ += field.text;
    if (!pair_.Is("QRY", "Q02")) return true;
    if (field.Is("QRD", 8)) sampleId_ += field.text;
    if (field.Is("QRF", 2)) start_ += field.text;
    if (field.Is("QRF", 3)) end_ += field.text;
    return true;
  }

 private:
  std::string& controlId_;
  std::string& sampleId_;
  std::string& start_;
  std::string& end_;
  MessageType pair_;
};

// DSR^Q03 and ORU^R01 into a zeroed record. Items past the fiftieth and OBX fields before the
// first OBX-1 have no entry of Items to go to and are dropped. What could not be kept goes to
// the notes (CutNotes or NoCutNotes).
template <typename Notes>
class SampleReader final : public Er7FieldHandler {
 public:
  SampleReader(_HL7SamInfo& sample, int continuation, Notes notes)
      : sample_(sample), continuation_(continuation), notes_(notes) {}

  bool Take(const Er7Field& field) override {
    if (Notes::Wanted()) CountSegment(field);
    if (field.In(kHeaderSegment) && !TakeHeader(field)) return false;
    if (reading_ == Reading::kQueryResponse) {
      TakeQueryResponse(field);
    } else if (reading_ == Reading::kResult) {
      TakeResult(field);
    }
    return true;
  }

  // Stores ItemCount for a recognised message. False, with the record all zero again, when no
  // MSH-9 named DSR^Q03 or ORU^R01, or a later one named another message.
  bool Finish() {
    if (rejected_ || !recognised_) {
      std::memset(&sample_, 0, sizeof sample_);
      return false;
    }
    sample_.ItemCount = StoredItemCount(itemCounter_);
    notes_.Items(itemCounter_, pair_.Is("DSR", "Q03") ? "item lines" : "OBX segments");
    return true;
  }

  // The continuation pointer: the caller's value unless a DSC-1 was read.
  int Continuation() const { return continuation_; }

 private:
  // False when MSH-9 names a message this reader does not read.
  bool TakeHeader(const Er7Field& field) {
    if (field.number == 16) acceptAck_ = field.text;
    const bool named = pair_.TakeFrom(field);
    reading_ = ReadingNow();
    if (!named) return true;
    rejected_ = !pair_.Is("DSR", "Q03") && !pair_.Is("ORU", "R01");
    recognised_ = !rejected_;
    return recognised_;
  }

  // Only header fields change what the fields that follow go to.
  enum class Reading { kNothing, kQueryResponse, kResult };
  Reading ReadingNow() const {
    if (pair_.Is("DSR", "Q03")) return Reading::kQueryResponse;
    if (pair_.Is("ORU", "R01") && DecimalValue(acceptAck_) == 0) return Reading::kResult;
    return Reading::kNothing;
  }

  void TakeQueryResponse(const Er7Field& field) {
    if (field.Is("DSP", 1)) lineNumber_ = NumberOf(field.text);
    if (field.Is("DSP", 3)) TakeDisplayValue(field.text);
    if (field.Is("DSC", 1)) continuation_ = NumberOf(field.text);
  }

  // A DSP-3 with "^" is the next requested item; one without is placed by its line number.
  void TakeDisplayValue(std::string_view text) {
    if (text.find(kComponentSeparator) != std::string_view::npos) {
      TakeItemLine(text);
    } else if (lineNumber_ >= 1 && lineNumber_ < kItemCountLine) {
      notes_.Store(sample_, kSampleLines[lineNumber_ - 1], text, [&] { return PathOf(3); });
    }
  }

  void TakeItemLine(std::string_view text) {
    const int index = itemCounter_;
    _HL7ItemInfo* item = ItemSlot(sample_, index);
    CountItem(itemCounter_);
    if (item == nullptr || !HasComponents(text)) return;
    int position = 0;
    for (const std::string_view component : Er7Split(text, kComponentDelimiter)) {
      if (position == kItemFieldCount) break;
      ++position;
      if (component.empty()) continue;
      notes_.Store(*item, index, kItemFields[position - 1].field, component,
                   [&] { return PathOf(3, position); });
    }
  }

  void TakeResult(const Er7Field& field) {
    if (field.In("OBX")) {
      TakeObservation(field);
    } else if (const SampleField* target = FindResultField(field.segment, field.number)) {
      notes_.Store(sample_, target->ref, field.text, [&] { return PathOf(field.number); });
    }
  }

  // OBX-1 opens the next item; the other item fields go to the open one, OBX-16 of every OBX
  // to the record.
  void TakeObservation(const Er7Field& field) {
    if (field.number == 1) {
      CountItem(itemCounter_);
    } else if (const ItemField* target = FindObxItemField(field.number)) {
      if (_HL7ItemInfo* item = OpenItem(sample_, itemCounter_)) {
        notes_.Store(*item, itemCounter_ - 1, target->field, field.text,
                     [&] { return PathOf(field.number); });
      }
    } else if (const SampleField* target = FindResultField(field.segment, field.number)) {
      notes_.Store(sample_, target->ref, field.text, [&] { return PathOf(field.number); });
    }
  }

  // Counts the segments by name as their first field arrives, for the paths of the notes. A
  // segment of empty fields only is not seen, and not counted.
  void CountSegment(const Er7Field& field) {
    if (field.segment.data() == segment_.data()) return;
    segment_ = field.segment;
    occurrence_ = 0;
    for (Occurrences& seen : seen_) {
      if (seen.name == segment_) {
        occurrence_ = ++seen.count;
        return;
      }
    }
  }

  // field (and component) of the segment being read.
  std::string PathOf(int field, int component = 0) const {
    return ValuePath(segment_, occurrence_, field, component);
  }

  _HL7SamInfo& sample_;
  int continuation_;
  MessageType pair_;
  std::string acceptAck_ = "0";  // MSH-16: only an ORU^R01 whose MSH-16 reads as 0 is stored
  bool recognised_ = false;
  bool rejected_ = false;
  Reading reading_ = Reading::kNothing;
  int itemCounter_ = 0;
  int lineNumber_ = 0;
  Notes notes_;
  // Segment counts by name: only the segments whose values are stored.
  struct Occurrences {
    std::string_view name;
    int count;
  };
  Occurrences seen_[4] = {{"PID", 0}, {"OBR", 0}, {"OBX", 0}, {"DSP", 0}};
  std::string_view segment_;
  int occurrence_ = 0;
};

// message: the text (const char*) or a parsed hl7::Message, walked alike.
template <typename Message, typename Notes>
bool ReadSample(const Message& message, _HL7SamInfo& sample, int& continuationPointer,
                Notes notes) {
  std::memset(&sample, 0, sizeof sample);
  SampleReader<Notes> reader(sample, continuationPointer, notes);
  WalkMessage(message, reader);
  if (!reader.Finish()) return false;
  continuationPointer = reader.Continuation();
  return true;
}

}  // namespace
}  // namespace hl7xml

using hl7xml::WalkMessage;

void CHL7XML::RemoveSB(std::string& text) { hl7xml::RemoveStartBlock(text); }

void CHL7XML::RemoveEB(std::string& text) { hl7xml::RemoveEndBlock(text); }

std::string CHL7XML::GetHL7Fields(std::string text) { return text; }

std::string CHL7XML::GetHL7Components(std::string text) { return text; }

std::string CHL7XML::GetHL7SubComponents(std::string text) { return text; }

std::string CHL7XML::GetHL7Repetitions(std::string text) { return text; }

const char* CHL7XML::GetHL7MessageType(const char* message) {
  hl7xml::MessageTypeReader reader;
  hl7xml::WalkHeaders(message, hl7xml::kMessageTypeField, reader);
  try {
    return hl7xml::NewResultBuffer(reader.pair.type + "_" + reader.pair.event);
  } catch (...) {
    return nullptr;  // out of memory, as when the heap has no block
  }
}

void CHL7XML::GetQAKHL7(char* message, std::string& messageControlId,
                        std::string& queryResponseStatus) {
  hl7xml::QueryAckReader reader(messageControlId, queryResponseStatus);
  WalkMessage(message, reader);
}

void CHL7XML::GetACKHL7(char* message, char* messageControlId, char* acknowledgmentCode,
                        char* textMessage, int& errorCondition) {
  hl7xml::AckReader reader(messageControlId, acknowledgmentCode, textMessage, errorCondition);
  WalkMessage(message, reader);
}

void CHL7XML::GetQRYQ02HL7(char* message, std::string& messageControlId, std::string& sampleId,
                           std::string& startTime, std::string& endTime) {
  hl7xml::QueryReader reader(messageControlId, sampleId, startTime, endTime);
  WalkMessage(message, reader);
}

bool CHL7XML::ParseHL7(const char* message, _HL7SamInfo& sample, int& continuationPointer) {
  return hl7xml::ReadSample(message, sample, continuationPointer, hl7xml::NoCutNotes());
}

bool hl7::ParseHL7(const char* message, _HL7SamInfo& sample, int& continuationPointer,
                   ReadReport& report) {
  report = ReadReport();
  return hl7xml::ReadSample(message, sample, continuationPointer, hl7xml::CutNotes(&report));
}

bool hl7::ParseHL7(const Message& message, _HL7SamInfo& sample, int& continuationPointer,
                   ReadReport& report) {
  report = ReadReport();
  return hl7xml::ReadSample(message, sample, continuationPointer, hl7xml::CutNotes(&report));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature
std::string CHL7XML::ParseHL7Generic(std::string) { return std::string(); }
