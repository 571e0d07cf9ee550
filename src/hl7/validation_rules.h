// The rules of one HL7 version that validation checks: fields, components bound to tables,
// message structures and table values, read from a rules file (tools/dictionary writes them).
#ifndef HL7XML_HL7_VALIDATION_RULES_H_
#define HL7XML_HL7_VALIDATION_RULES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hl7/field_formats.h"

namespace hl7 {

struct TableRule;

struct FieldRule {
  std::string type;        // "CE", "NM", "VARIES"
  char optionality = 'O';  // R, O, C, B or X
  int maxLength = 0;       // 0: none given
  int maxRepetitions = 1;  // 0: unbounded
  std::string table;       // "0085", "" for none
  bool defined = false;    // false: the segment has no such field
  // Resolved once the file is read: the type's format, the field's table, and the type's
  // components bound to a table (component number, table).
  Format format = Format::none;
  const TableRule* tableRule = nullptr;
  std::vector<std::pair<int, const TableRule*>> componentTables;
};

// A particle of a structure's content model: a segment (name) or a group (children).
struct StructureNode {
  std::string segment;    // empty for a group
  std::uint32_t key = 0;  // segmentKey(segment)
  bool optional = false;
  bool repeatable = false;
  std::vector<StructureNode> children;
};

struct TableRule {
  std::string number;
  std::string kind;  // "HL7" or "User"
  std::string name;  // "observation result status"
  std::string source;
  std::map<std::string, std::string, std::less<>> values;  // code -> description
  std::vector<std::uint64_t> shortCodes;  // the codes of up to 8 bytes, packed and sorted

  // Whether code is one of the values (codes are compared as packed integers where they fit).
  bool contains(std::string_view code) const;
  void packCodes();
};

class ValidationRules {
 public:
  // Reads the rules file (at most 4 MiB); false with *error ("file:12: bad field line") when it
  // is missing or a line is not understood.
  bool load(const std::string& file, std::string* error);

  const std::string& version() const { return version_; }
  // The rules of SEG's fields, index 0 for field 1; empty for a segment the version lacks.
  const std::vector<FieldRule>* segment(std::string_view name) const;
  // The components of a data type bound to a table: (component number, table number).
  const std::vector<std::pair<int, std::string>>& componentTables(const std::string& type) const;
  // The structure of a name ("ORU_R01", or an event "ADT_A04" that names its structure).
  const StructureNode* structure(const std::string& name, std::string* structureName) const;
  const TableRule* table(std::string_view number) const;

 private:
  bool parseLine(const std::string& line, std::string* error);

  std::string version_;
  std::map<std::string, std::vector<FieldRule>, std::less<>> segments_;
  std::map<std::string, std::vector<std::pair<int, std::string>>>
      componentTables_;  // "PT" -> (1, "0103")
  std::map<std::string, StructureNode> structures_;
  std::map<std::string, std::string> events_;  // "ADT_A04" -> "ADT_A01"
  std::map<std::string, TableRule, std::less<>> tables_;
};

// A segment name of up to four characters as one integer (0 for a longer one), so that the
// structure walk compares names with one instruction.
inline std::uint32_t segmentKey(std::string_view name) {
  if (name.size() > 4) return 0;
  std::uint32_t key = 0;
  for (const char c : name) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

// The rules of file, read once per process and shared read-only by every thread; null with
// *error when the file cannot be read.
std::shared_ptr<const ValidationRules> loadedRules(const std::string& file, std::string* error);

// Whether loadedRules holds the rules of file already.
bool rulesLoaded(const std::string& file);

// The content model "(MSH,(PID?,OBX*)+)" as a group; false for a model it cannot read.
bool parseStructureModel(const std::string& model, StructureNode& group);

}  // namespace hl7

#endif  // HL7XML_HL7_VALIDATION_RULES_H_
