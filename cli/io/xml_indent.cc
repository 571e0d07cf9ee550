// Indenting XML by its tags: start tags open a level, end tags close one.
#include "io/xml_indent.h"

namespace hl7xml_cli {
namespace {

void AppendLine(std::string& out, int depth, const std::string& text) {
  out.append(static_cast<std::size_t>(depth > 0 ? depth * 2 : 0), ' ');
  out += text;
  out += '\n';
}

}  // namespace

std::string IndentXml(const std::string& xml) {
  std::string out;
  int depth = 0;
  std::size_t i = 0;
  while (i < xml.size()) {
    const std::size_t open = xml.find('<', i);
    if (open == std::string::npos) break;
    const std::size_t close = xml.find('>', open);
    if (close == std::string::npos) {
      AppendLine(out, depth, xml.substr(open));  // not a document: kept as it stands
      break;
    }
    const std::string tag = xml.substr(open, close - open + 1);
    i = close + 1;
    if (tag[1] == '/') {
      AppendLine(out, --depth, tag);
    } else if (tag[1] == '?' || tag[1] == '!' || tag[tag.size() - 2] == '/') {
      AppendLine(out, depth, tag);
    } else {
      // An element holding only text: its text and end tag stay on the line.
      const std::size_t next = xml.find('<', i);
      if (next != std::string::npos && next + 1 < xml.size() && xml[next + 1] == '/') {
        const std::size_t end = xml.find('>', next);
        if (end != std::string::npos) {
          AppendLine(out, depth, tag + xml.substr(i, end + 1 - i));
          i = end + 1;
          continue;
        }
      }
      AppendLine(out, depth++, tag);
    }
  }
  return out;
}

}  // namespace hl7xml_cli
