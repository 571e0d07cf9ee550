// The shape of a built XML message: segment, field, component and subcomponent elements.
#ifndef HL7XML_XML_XML_TREE_H_
#define HL7XML_XML_XML_TREE_H_

#include <tinyxml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hl7xml {

// The text written for an empty value wherever an empty element would not do.
constexpr const char* kNullText = "null";

// text, or "null" when it is empty.
std::string NullIfEmpty(const std::string& text);

// One value of a segment: field number, component path below the field element ("" for direct
// text, "CX.1", or "XPN.1/FN.1" for a subcomponent) and the text. A value at a component path
// is written "null" when empty; a direct text only when nullIfEmpty says so.
struct XmlValue {
  int field;
  std::string path;
  std::string text;
  bool nullIfEmpty = false;
};

// Receives elements and texts in document order. A writer carries a byte below 0x20 other than
// TAB, LF and CR as the HL7 escape \Xhh\: XML has no form for it.
class XmlWriter {
 public:
  virtual ~XmlWriter() = default;
  virtual void Open(std::string_view name) = 0;  // a new last child of the open element
  virtual void Text(std::string_view text) = 0;  // a text child of the open element
  virtual void Close() = 0;                      // ends the open element
};

// Builds elements in place below parent (not owned): each outermost element is linked to
// parent when it is closed, so a failed allocation leaves parent as it was. The "&" of a text's
// "&#x" becomes "\X26\": the DOM library prints "&#x" unescaped, as a character reference.
class TreeWriter final : public XmlWriter {
 public:
  explicit TreeWriter(TiXmlNode& parent);
  void Open(std::string_view name) override;
  void Text(std::string_view text) override;
  void Close() override;

 private:
  TiXmlNode& parent_;
  std::unique_ptr<TiXmlElement> outermost_;
  std::vector<TiXmlElement*> open_;
};

// Writes the one-line text that printing the finished document would give (no indent, no line
// breaks, "<name />" for an element without children, text escaped by the DOM library's own
// rule) as the elements arrive, without building a tree; only the "&" of "&#x" is written
// "&amp;", where a tree carries it as "\X26\" because the library would print it unescaped.
class CompactTextWriter final : public XmlWriter {
 public:
  void Open(std::string_view name) override;
  void Text(std::string_view text) override;
  void Close() override;
  const std::string& Written() const { return text_; }

 private:
  void EndStartTag();

  std::string text_;
  std::vector<std::string> open_;
  bool inStartTag_ = false;  // "<name" written, its end not yet
};

// Writes the segment element holding values in field order (values of one field keep their
// order): consecutive values of one field share its field element, consecutive values of one
// component share the component element.
// Throws only what an allocation throws.
void WriteSegment(XmlWriter& writer, const std::string& segment,
                  const std::vector<XmlValue>& values);

// The document in one line: no indent, no line breaks, text escaped by the DOM library.
std::string CompactText(const TiXmlDocument& document);

}  // namespace hl7xml

#endif  // HL7XML_XML_XML_TREE_H_
