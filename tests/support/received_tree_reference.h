// What the readers see of received XML, from ReceivedTree and from the DOM library's whole
// tree (and its own parse of the first element, for whether it ends), as one text each to compare
// them by; for tests and fuzzing only.
#ifndef HL7XML_TESTS_SUPPORT_RECEIVED_TREE_REFERENCE_H_
#define HL7XML_TESTS_SUPPORT_RECEIVED_TREE_REFERENCE_H_

#include <tinyxml.h>

#include <memory>
#include <string>

#include "core/received_tree.h"
#include "core/xml_parse.h"
#include "core/xml_walk.h"

namespace hl7xml {

inline ChildElements ChildrenOf(const TiXmlElement& parent) { return ChildElements(parent); }

// An element's name, its own text and its child elements, each text preceded by its length.
template <typename Element>
void AppendReading(const Element& element, std::string& out) {
  const std::string name(element.ValueStr());
  const std::string text(OwnText(element));
  out += std::to_string(name.size()) + ":" + name + std::to_string(text.size()) + ":" + text + "(";
  for (const auto& child : ChildrenOf(element)) AppendReading(child, out);
  out += ")";
}

// Whether the library's own element parse reads the document's first element to its end, the
// nodes before it read by the library's own steps as its document parse reads them.
class LibraryRootReading : public TiXmlElement {
 public:
  LibraryRootReading() : TiXmlElement("") {}

  bool RootComplete(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    TiXmlEncoding encoding =
        u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN;
    p = SkipWhiteSpace(p, encoding);
    while (p && *p) {
      const std::unique_ptr<TiXmlNode> node(Identify(p, encoding));
      if (!node) return false;
      if (node->ToElement()) return node->Parse(p, nullptr, encoding) != nullptr;
      p = node->Parse(p, nullptr, encoding);
      if (encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration()) {
        const char* name = node->ToDeclaration()->Encoding();
        encoding = *name == '\0' || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                           StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN)
                       ? TIXML_ENCODING_UTF8
                       : TIXML_ENCODING_LEGACY;
      }
      p = SkipWhiteSpace(p, encoding);
    }
    return false;
  }
};

inline std::string ReadingOfTree(const char* text) {
  const ReceivedTree tree(text);
  std::string out = "document ";
  if (!tree.HasRoot()) return out;
  AppendReading(tree.Root(), out);
  out += tree.RootComplete() ? " complete" : " incomplete";
  return out;
}

inline std::string ReadingOfWholeDocument(const char* text) {
  TiXmlDocument document;
  ParseReceived(text, document);
  std::string out = "document ";
  const TiXmlElement* root = document.FirstChildElement();
  if (root == nullptr) return out;
  AppendReading(*root, out);
  out += LibraryRootReading().RootComplete(text) ? " complete" : " incomplete";
  return out;
}

}  // namespace hl7xml

#endif  // HL7XML_TESTS_SUPPORT_RECEIVED_TREE_REFERENCE_H_
