// Received XML read segment by segment: the DOM library's own reading of the document and of
// the root element's start tag and content, replayed here so that each child is released once read.
#include "core/xml_segments.h"

#include <memory>
#include <unordered_set>

#include "core/xml_parse.h"

namespace hl7xml {
namespace {

// Derives from the library's element for its protected reading steps; it is never a node of a tree.
class SegmentStream : public TiXmlElement {
 public:
  explicit SegmentStream(SegmentReader& reader) : TiXmlElement(""), reader_(reader) {}

  // The document's nodes before its first element, as the library reads them, then that element.
  void Document(const char* p) {
    TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf) {  // the byte order mark
      encoding = TIXML_ENCODING_UTF8;
    }
    p = SkipWhiteSpace(p, encoding);
    while (p && *p) {
      const std::unique_ptr<TiXmlNode> node(Identify(p, encoding));
      if (!node) return;
      if (node->ToElement()) return Root(p, encoding);
      p = node->Parse(p, nullptr, encoding);
      if (encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration()) {
        encoding = DeclaredEncoding(node->ToDeclaration()->Encoding());
      }
      p = SkipWhiteSpace(p, encoding);
    }
  }

 private:
  static TiXmlEncoding DeclaredEncoding(const char* name) {
    if (*name == '\0' || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
        StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN)) {
      return TIXML_ENCODING_UTF8;
    }
    return TIXML_ENCODING_LEGACY;
  }

  // The root's name and attributes; its content unless the start tag fails or closes it.
  void Root(const char* p, TiXmlEncoding encoding) {
    p = SkipWhiteSpace(p, encoding);
    p = SkipWhiteSpace(p + 1, encoding);
    std::string name;
    p = ReadName(p, &name, encoding);
    if (!reader_.TakeRoot(name) || !p || !*p) return;
    std::unordered_set<std::string> attributes;
    for (;;) {
      p = SkipWhiteSpace(p, encoding);
      if (!p || !*p || *p == '/') return;
      if (*p == '>') return Content(p + 1, encoding);
      TiXmlAttribute attribute;
      p = attribute.Parse(p, nullptr, encoding);
      if (!p || !*p || !attributes.insert(attribute.NameTStr()).second) return;
    }
  }

  // The root's child nodes up to its end tag; each element goes to the reader.
  void Content(const char* p, TiXmlEncoding encoding) {
    const char* withWhiteSpace = p;
    p = SkipWhiteSpace(p, encoding);
    while (p && *p) {
      if (*p != '<') {
        TiXmlText text("");
        p = text.Parse(IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
      } else if (StringEqual(p, "</", false, encoding)) {
        return;
      } else {
        const std::unique_ptr<TiXmlNode> node(Identify(p, encoding));
        if (!node) return;
        p = node->Parse(p, nullptr, encoding);
        if (node->ToElement() && !reader_.TakeSegment(*node->ToElement())) return;
      }
      withWhiteSpace = p;
      p = SkipWhiteSpace(p, encoding);
    }
  }

  SegmentReader& reader_;
};

}  // namespace

void ReadSegments(const char* text, SegmentReader& reader) {
  if (!IsParseable(text) || *text == '\0') return;
  SegmentStream(reader).Document(text);
}

}  // namespace hl7xml
