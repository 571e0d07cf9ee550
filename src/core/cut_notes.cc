// Notes of cut values and dropped items, and the report's readable lines.
#include "core/cut_notes.h"

#include <utility>

namespace hl7xml {

void CutNotes::Add(FieldRef field, int item, std::string_view value, std::string path) {
  std::string name = item >= 0 ? "Items[" + std::to_string(item) + "]." : std::string();
  name += field.name;
  report_->cutValues.push_back(
      {std::move(name), std::move(path), std::string(value), field.width - 1});
}

void CutNotes::Items(int carried, const char* carriedIn) {
  report_->items = carried;
  report_->itemsStored = StoredItemCount(carried);
  report_->itemsIn = carriedIn;
}

std::string ValuePath(std::string_view segment, int occurrence, int field, int component,
                      int subcomponent) {
  std::string path(segment);
  if (occurrence > 1) path += "[" + std::to_string(occurrence) + "]";
  path += "-" + std::to_string(field);
  if (component > 0) path += "." + std::to_string(component);
  if (subcomponent > 0) path += "." + std::to_string(subcomponent);
  return path;
}

}  // namespace hl7xml

namespace hl7 {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::vector<std::string> reportLines(const ReadReport& report) {
  std::vector<std::string> lines;
  for (const CutValue& cut : report.cutValues) {
    lines.push_back(cut.path + " " + Quoted(cut.value) + " stored as " +
                    Quoted(std::string_view(cut.value).substr(0, cut.capacity)) +
                    ": its record field holds " + std::to_string(cut.capacity) + " characters");
  }
  if (report.items > report.itemsStored) {
    lines.push_back(std::to_string(report.items) + " " + report.itemsIn + ", " +
                    std::to_string(report.itemsStored) + " stored: a record holds " +
                    std::to_string(HL7XML_MAX_ITEMS) + " items");
  }
  if (report.notesLost) {
    const std::string_view line = hl7xml::kNotesLostLine;
    lines.emplace_back(line.substr(0, line.size() - 1));
  }
  return lines;
}

}  // namespace hl7
