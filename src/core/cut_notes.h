// What a reader could not keep, noted for a caller that asked: the values cut to their record
// field and the items beyond the fiftieth.
#ifndef HL7XML_CORE_CUT_NOTES_H_
#define HL7XML_CORE_CUT_NOTES_H_

#include <string>
#include <string_view>

#include "core/record_map.h"
#include "hl7_read.h"

namespace hl7xml {

// The report's last line, with its line feed, when memory ran out while values were noted.
constexpr std::string_view kNotesLostLine =
    "more values may have been cut: memory ran out while they were noted\n";

// Notes into a report: the paths of cut values are made only when a value is cut. The readers
// are templates of their notes, so that the members' (NoCutNotes below) do no more than before.
class CutNotes {
 public:
  explicit CutNotes(hl7::ReadReport* report) : report_(report) {}  // not null

  static constexpr bool Wanted() { return true; }

  // StoreField, then a note when value did not fit: path() names where the message carries it.
  template <typename Path>
  void Store(_HL7SamInfo& sample, FieldRef field, std::string_view value, Path path) {
    StoreField(sample, field, value);
    if (!FitsWhole(field, value)) Note(field, -1, value, path);
  }
  // The same for a field of Items[item].
  template <typename Path>
  void Store(_HL7ItemInfo& item, int index, FieldRef field, std::string_view value, Path path) {
    StoreField(item, field, value);
    if (!FitsWhole(field, value)) Note(field, index, value, path);
  }

  // The items the message carries (a counter that stops at INT_MAX) and what carries them.
  void Items(int carried, const char* carriedIn);

 private:
  template <typename Path>
  void Note(FieldRef field, int item, std::string_view value, Path path) noexcept {
    try {
      Add(field, item, value, path());
    } catch (...) {
      report_->notesLost = true;  // out of memory: the record is read all the same
    }
  }
  void Add(FieldRef field, int item, std::string_view value, std::string path);

  hl7::ReadReport* report_;
};

// The same without a report, for the members: stores only, and costs the readers nothing.
struct NoCutNotes {
  static constexpr bool Wanted() { return false; }
  template <typename Path>
  void Store(_HL7SamInfo& sample, FieldRef field, std::string_view value, Path) {
    StoreField(sample, field, value);
  }
  template <typename Path>
  void Store(_HL7ItemInfo& item, int, FieldRef field, std::string_view value, Path) {
    StoreField(item, field, value);
  }
  void Items(int, const char*) {}
};

// "PID-5", "OBX[4]-5", "DSP[18]-3.4": the segment's occurrence only from the second on, the
// component only when above 0.
std::string ValuePath(std::string_view segment, int occurrence, int field, int component = 0,
                      int subcomponent = 0);

}  // namespace hl7xml

#endif  // HL7XML_CORE_CUT_NOTES_H_
