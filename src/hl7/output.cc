// Writing the converter's document into strings, with element and attribute escaping.
#include "hl7/output.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/text.h"

namespace hl7 {

namespace {

const char kNamespaceDeclaration[] = "xmlns=\"urn:hl7-org:v2xml\"";

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Looked up for every byte of every value written: a table.
const std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 256; ++byte) {
    escaped[byte] = hl7xml::XmlEntity(static_cast<char>(byte)) != nullptr || byte == '\r' ||
                    writtenAsHexEscape(static_cast<unsigned char>(byte));
  }
  return escaped;
}();

bool needsEscape(unsigned char c) { return kNeedsEscape[c]; }

// How far the written size of a GrowingText's string runs ahead at most.
constexpr std::size_t kRoomStep = 1024;

// text as element text, handed to put(text) in pieces: runs of bytes that need no escape whole
// (most values hold none), the entity of a byte that needs one; XML has no form for a control
// byte, not even a character reference, so that goes as its HL7 escape; a CR (a line break of
// the text) as a character reference, which a parser keeps as it is.
template <typename Put>
void writeElementText(std::string_view text, Put put) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needsEscape(c)) continue;
    put(text.substr(run, i - run));
    if (const char* entity = hl7xml::XmlEntity(static_cast<char>(c))) {
      put(std::string_view(entity));
    } else if (c == '\r') {
      put(std::string_view("&#13;"));
    } else {
      put(std::string_view(hl7xml::HexEscape(c)));
    }
    run = i + 1;
  }
  put(text.substr(run));
}

}  // namespace

void appendElementText(std::string& out, std::string_view text) {
  writeElementText(text,
                   [&out](std::string_view piece) { out.append(piece.data(), piece.size()); });
}

std::string escapeElementText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  appendElementText(escaped, text);
  return escaped;
}

std::string escapeAttributeText(const std::string& attributes) {
  std::string escaped;
  char quote = '\0';  // the mark of the value being read, NUL outside a value
  std::string value;
  for (char c : attributes) {
    if (quote == '\0') {
      escaped += c;
      if (c == '"' || c == '\'') quote = c;
    } else if (c == quote) {
      escaped += escapeElementText(value);
      escaped += c;
      value.clear();
      quote = '\0';
    } else {
      value += c;
    }
  }
  return escaped;
}

void GrowingText::assign(const std::string& initial, std::size_t capacity) {
  buffer_.reserve(initial.size() + capacity);
  buffer_ = initial;
  written_ = buffer_.size();
}

// The string's size runs ahead of the text, by steps, so that room taken but never written is
// not cleared; its capacity grows as an append would grow it, twice over when it is full.
void GrowingText::grow(std::size_t needed) {
  if (needed > buffer_.capacity()) buffer_.reserve(std::max(needed, 2 * buffer_.capacity()));
  buffer_.resize(std::min(buffer_.capacity(), std::max(needed, buffer_.size() + kRoomStep)));
}

const char* GrowingText::c_str() const {
  if (written_ < buffer_.size()) buffer_[written_] = '\0';
  return buffer_.c_str();
}

void GrowingText::put(std::string_view text) {
  if (!text.empty()) copyText(room(text.size()), text);
}

void GrowingText::clear() {
  written_ = 0;
  if (!buffer_.empty()) buffer_[0] = '\0';
}

std::string GrowingText::release() {
  buffer_.resize(written_);
  written_ = 0;
  std::string text = std::move(buffer_);
  buffer_.clear();
  return text;
}

XmlOstreamOutput::XmlOstreamOutput(const std::string& initialText, std::size_t capacity) {
  buffer_.assign(initialText, capacity);
}

void XmlOstreamOutput::putTag(std::string_view name, bool end) {
  char* at = buffer_.room(name.size() + (end ? 3 : 2));
  *at++ = '<';
  if (end) *at++ = '/';
  *copyText(at, name) = '>';
}

void XmlOstreamOutput::startElement(const char* name, const char* attributes, int depth) {
  startElement(std::string_view(name), std::string_view(attributes), depth);
}

void XmlOstreamOutput::characters(const char* text) { characters(std::string_view(text)); }

void XmlOstreamOutput::endElement(const char* name, const char* attributes, int depth) {
  endElement(std::string_view(name), std::string_view(attributes), depth);
}

void XmlOstreamOutput::startElement(std::string_view name, std::string_view attributes, int) {
  if (!attributes.empty()) {
    const std::string escaped = escapeAttributeText(std::string(attributes));
    if (startsWith(escaped, kNamespaceDeclaration)) {
      putTag(std::string(name) + ' ' + escaped, false);
      return;
    }
  }
  putTag(name, false);
}

void XmlOutput::element(std::string_view name, std::string_view attributes, std::string_view text,
                        int depth) {
  startElement(name, attributes, depth);
  characters(text);
  endElement(name, attributes, depth);
}

void XmlOutput::plainElement(std::string_view name, std::string_view text, int depth) {
  element(name, std::string_view(), text, depth);
}

// Most elements carry no attribute text and a text without a byte to escape: written at once.
void XmlOstreamOutput::element(std::string_view name, std::string_view attributes,
                               std::string_view text, int depth) {
  if (!attributes.empty() || std::any_of(text.begin(), text.end(), [](char c) {
        return needsEscape(static_cast<unsigned char>(c));
      })) {
    XmlOutput::element(name, attributes, text, depth);
    return;
  }
  plainElement(name, text, depth);
}

void XmlOstreamOutput::plainElement(std::string_view name, std::string_view text, int) {
  char* at = buffer_.room(2 * name.size() + text.size() + 5);
  *at++ = '<';
  at = copyText(at, name);
  *at++ = '>';
  at = copyText(at, text);
  *at++ = '<';
  *at++ = '/';
  *copyText(at, name) = '>';
}

void XmlOutput::emptyElement(std::string_view name, int depth) {
  startElement(name, std::string_view(), depth);
  endElement(name, std::string_view(), depth);
}

void XmlOstreamOutput::emptyElement(std::string_view name, int) {
  char* at = buffer_.room(name.size() + 3);
  *at++ = '<';
  at = copyText(at, name);
  *at++ = '/';
  *at = '>';
}

void XmlOstreamOutput::characters(std::string_view text) {
  writeElementText(text, [this](std::string_view piece) { buffer_.put(piece); });
}

void XmlOstreamOutput::endElement(std::string_view name, std::string_view, int) {
  putTag(name, true);
}

const char* XmlOstreamOutput::text() const { return buffer_.c_str(); }

std::string XmlOstreamOutput::release() { return buffer_.release(); }

XmlStringOutput::XmlStringOutput(std::string& target) : target_(&target) {}

void XmlStringOutput::open(std::size_t expectedSize, std::string_view prologue) {
  prologue_ = prologue.size();
  if (prologue.empty()) {
    sink_ = std::make_unique<XmlOstreamOutput>(*target_, expectedSize);
  } else {
    sink_ = std::make_unique<XmlOstreamOutput>(*target_ + std::string(prologue), expectedSize);
  }
}

void XmlStringOutput::finish() {
  if (!sink_) return;
  // A prologue without a document after it is no document.
  if (prologue_ == 0 || sink_->size() > target_->size() + prologue_) {
    *target_ = sink_->release();  // a document may be many times its input: no second copy
  }
  sink_.reset();
}

XmlOutput* XmlStringOutput::sink() const { return sink_.get(); }

}  // namespace hl7
