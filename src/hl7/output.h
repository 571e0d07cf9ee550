// XML output sinks: start tags, escaped text and end tags written into a string.
#ifndef HL7XML_HL7_OUTPUT_H_
#define HL7XML_HL7_OUTPUT_H_

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hl7 {

// Receives the document as elements and text. Writing never fails.
class XmlOutput {
 public:
  virtual void startElement(const char* name, const char* attributes, int depth) = 0;
  virtual void characters(const char* text) = 0;
  virtual void endElement(const char* name, const char* attributes, int depth) = 0;
  virtual const char* text() const = 0;  // the document so far; valid until the next write
  virtual ~XmlOutput() = default;
  // The same events with their texts' sizes known (a text may hold NUL): what the converter
  // writes through.
  virtual void startElement(std::string_view name, std::string_view attributes, int depth) = 0;
  virtual void characters(std::string_view text) = 0;
  virtual void endElement(std::string_view name, std::string_view attributes, int depth) = 0;
  // An element with its text, the attribute text given with both tags: the three events above.
  virtual void element(std::string_view name, std::string_view attributes, std::string_view text,
                       int depth);
  // The same for an element without attribute text whose text holds no byte to escape.
  virtual void plainElement(std::string_view name, std::string_view text, int depth);
  // An element without attribute text and without content.
  virtual void emptyElement(std::string_view name, int depth);
};

// Whether the converter writes the byte as the HL7 escape \Xhh\: a byte below 0x20 other than
// LF and CR, which XML cannot carry in any form, and TAB, which is no blank of a value but a
// control byte like the others (a reader would take it for white space).
inline bool writtenAsHexEscape(unsigned char byte) {
  return byte < 0x20 && byte != '\n' && byte != '\r';
}

// Copies text to at and returns where it ends; a short text (a name, most values) is copied
// without a call. GCC 12 inlines this with a constant entity text and then warns that the
// eight-byte copies read past it, on a path its size rules out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
inline char* copyText(char* at, std::string_view text) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  if (size >= 8 && size <= 16) {  // two copies of 8 that overlap in the middle
    std::memcpy(at, from, 8);
    std::memcpy(at + size - 8, from + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(at, from, 4);
    std::memcpy(at + size - 4, from + size - 4, 4);
  } else if (size > 0 && size < 4) {
    at[0] = from[0];
    at[size / 2] = from[size / 2];
    at[size - 1] = from[size - 1];
  } else if (size > 16) {
    std::memcpy(at, from, size);
  }
  return at + size;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A text written by copies into room kept ahead of it, not appended piece by piece; it grows as
// a string does. Writing never fails (out of memory: bad_alloc).
class GrowingText {
 public:
  // Starts as initial, with room for capacity more bytes taken at once.
  void assign(const std::string& initial, std::size_t capacity);
  // Where size more bytes go; they count as written.
  char* room(std::size_t size) {
    const std::size_t needed = written_ + size + 1;  // and the NUL that c_str() ends with
    if (needed > buffer_.size()) grow(needed);
    char* at = &buffer_[written_];
    written_ += size;
    return at;
  }
  void put(std::string_view text);
  void put(char c) { *room(1) = c; }
  std::size_t size() const { return written_; }
  bool empty() const { return written_ == 0; }
  const char* data() const { return buffer_.data(); }
  const char* c_str() const;  // the text, NUL-terminated
  void clear();
  // Hands the text over without a copy; empty afterwards.
  std::string release();

 private:
  void grow(std::size_t needed);  // room for needed bytes in all
  // The text in its first written_ bytes, then room; c_str() puts the NUL after the text.
  mutable std::string buffer_;
  std::size_t written_ = 0;
};

// Element text with & < > ' " written as entities, CR as the character reference &#13; (a
// parser turns a raw CR into a line feed), and a byte writtenAsHexEscape as \Xhh\.
std::string escapeElementText(const std::string& text);
// The same, appended to out.
void appendElementText(std::string& out, std::string_view text);
// name="value" pairs with each quoted value escaped as element text; a value left open is dropped.
std::string escapeAttributeText(const std::string& attributes);

// Builds the document in memory, after an initial text. Of the attribute texts only the
// namespace declaration is written; depth is not used.
class XmlOstreamOutput : public XmlOutput {
 public:
  // Room for capacity more bytes is taken at once.
  explicit XmlOstreamOutput(const std::string& initialText, std::size_t capacity = 0);

  void startElement(const char* name, const char* attributes, int depth) override;
  void characters(const char* text) override;
  void endElement(const char* name, const char* attributes, int depth) override;
  const char* text() const override;
  void startElement(std::string_view name, std::string_view attributes, int depth) override;
  void characters(std::string_view text) override;
  void endElement(std::string_view name, std::string_view attributes, int depth) override;
  void element(std::string_view name, std::string_view attributes, std::string_view text,
               int depth) override;
  void plainElement(std::string_view name, std::string_view text, int depth) override;
  void emptyElement(std::string_view name, int depth) override;
  std::size_t size() const { return buffer_.size(); }
  // Hands the document over without a copy; the sink is empty afterwards.
  std::string release();

 private:
  void putTag(std::string_view name, bool end);  // "<name>", or "</name>" for an end tag

  GrowingText buffer_;
};

// Ties a sink to the caller's string (not owned): open() starts the sink with the string's
// content, finish() copies the document back; destruction without finish() copies nothing.
class XmlStringOutput {
 public:
  explicit XmlStringOutput(std::string& target);
  virtual ~XmlStringOutput() = default;

  // Room for expectedSize bytes of document is taken at once, so that the document does not grow
  // through copies of itself; the document starts with prologue (an XML declaration).
  void open(std::size_t expectedSize = 0, std::string_view prologue = std::string_view());
  // Copies the document back; only the string's earlier content when nothing followed the
  // prologue.
  void finish();
  XmlOutput* sink() const;  // null unless open

 private:
  std::unique_ptr<XmlOstreamOutput> sink_;
  std::string* target_;
  std::size_t prologue_ = 0;
};

}  // namespace hl7

#endif  // HL7XML_HL7_OUTPUT_H_
