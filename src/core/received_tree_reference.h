// What the readers see of received XML, from ReceivedTree and from the DOM library's whole
// tree, as one text each to compare them by; for tests and fuzzing only.
#ifndef HL7XML_CORE_RECEIVED_TREE_REFERENCE_H_
#define HL7XML_CORE_RECEIVED_TREE_REFERENCE_H_

#include <tinyxml.h>

#include <string>

#include "core/xml_parse.h"
#include "core/received_tree.h"
#include "core/xml_walk.h"

namespace hl7xml {

inline ChildElements ChildrenOf(const TiXmlElement& parent) { return ChildElements(parent); }

// An element's name, its own text and its child elements, each text preceded by its length.
template <typename Element>
void AppendReading(const Element& element, std::string& out) {
  const std::string name = element.ValueStr();
  const std::string text = OwnText(element);
  out += std::to_string(name.size()) + ":" + name + std::to_string(text.size()) + ":" + text + "(";
  for (const auto& child : ChildrenOf(element)) AppendReading(child, out);
  out += ")";
}

inline std::string ReadingOfTree(const char* text) {
  const ReceivedTree tree(text);
  std::string out = "document ";
  if (tree.HasRoot()) AppendReading(tree.Root(), out);
  return out;
}

inline std::string ReadingOfWholeDocument(const char* text) {
  TiXmlDocument document;
  ParseReceived(text, document);
  std::string out = "document ";
  if (const TiXmlElement* root = document.FirstChildElement()) AppendReading(*root, out);
  return out;
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_RECEIVED_TREE_REFERENCE_H_
