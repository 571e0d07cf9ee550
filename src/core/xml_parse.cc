// Received XML: a walk that bounds the DOM library's recursion before the library parses.
#include "core/xml_parse.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/xml_lexer.h"

namespace hl7xml {
namespace {

bool IsNameStart(unsigned char c) { return (kLibraryBytes[c] & kXmlNameStart) != 0; }

// Walks the library lexer's tokens as the library's parser takes them and counts the elements
// open at each point. Where the library stops with an error the walk stops too, having seen all
// the library nests. Where the lexer cannot be certain of the library's reading, the walk gives up
// and knows no depth.
class DepthWalk {
 public:
  // Stops once elements nest deeper than limit: the walk recurses like the library.
  DepthWalk(const char* text, std::size_t limit) : lexer_(text), limit_(limit) { Document(); }

  bool GaveUp() const { return gaveUp_; }
  std::size_t Deepest() const { return deepest_; }

 private:
  // A byte from 127 up where the document's nodes end may be white space to the library.
  void Document() {
    lexer_.SkipSpace();
    while (*lexer_.position() == '<' && Node(false)) lexer_.SkipSpace();
    if (IsLibraryHigh(*lexer_.position())) gaveUp_ = true;
  }

  // One node at "<"; false when the library stops.
  bool Node(bool inElement) {
    const XmlToken token = lexer_.Node(inElement);
    if (token == XmlToken::kStartTag) return Element();
    return token == XmlToken::kInstruction || token == XmlToken::kComment || Stop(token);
  }

  bool Element() {
    if (++depth_ > deepest_) deepest_ = depth_;
    if (depth_ > limit_) return false;
    const std::string_view tag = lexer_.value();
    for (;;) {
      const XmlToken token = lexer_.InTag();
      if (token == XmlToken::kEmptyTagEnd) return Close();
      if (token == XmlToken::kTagEnd) return Content() && EndTag(tag);
      if (token != XmlToken::kAttribute) return Stop(token);
    }
  }

  // Text and nodes up to an end tag "</".
  bool Content() {
    lexer_.SkipSpace();
    for (const char* p = lexer_.position(); *p != '\0'; p = lexer_.position()) {
      if (*p != '<') {
        const XmlToken token = lexer_.Text();
        if (token != XmlToken::kText) return Stop(token);
      } else if (p[1] == '/') {
        return true;
      } else if (!Node(true)) {
        return false;
      }
      lexer_.SkipSpace();
    }
    return false;
  }

  bool EndTag(std::string_view tag) {
    const XmlToken token = lexer_.EndTag(tag);
    return token == XmlToken::kEndTag ? Close() : Stop(token);
  }

  bool Close() {
    --depth_;
    return true;
  }

  bool Stop(XmlToken token) {
    if (token == XmlToken::kUncertain) gaveUp_ = true;
    return false;
  }

  LibraryXmlLexer lexer_;
  const std::size_t limit_;
  bool gaveUp_ = false;
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
};

// Every element starts with "<" and a letter or "_": their number bounds any nesting.
std::size_t ElementStarts(const char* text) {
  std::size_t starts = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto next = static_cast<unsigned char>(p[1]);
    if (*p == '<' && IsNameStart(next)) ++starts;
  }
  return starts;
}

// In UTF-8 the library steps over a lead byte's whole sequence before it looks for the end of
// the text again, so it reads past the end of a text that stops inside a sequence.
bool EndsInsideSequence(const char* text, std::size_t length) {
  for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
    if (static_cast<std::size_t>(Utf8StepLength(static_cast<unsigned char>(text[length - back]))) >
        back) {
      return true;
    }
  }
  return false;
}

// The library's LoadFile reads CR LF and a lone CR as LF.
std::string WithLineFeeds(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      text += bytes[i];
      continue;
    }
    text += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return text;
}

}  // namespace

std::size_t ReceivedDepth(const char* text, std::size_t limit) {
  if (text == nullptr) return 0;
  const DepthWalk walk(text, limit);
  return walk.GaveUp() ? ElementStarts(text) : walk.Deepest();
}

std::size_t BoundedLength(const char* text) {
  if (text == nullptr) return kUnbounded;
  const void* end = std::memchr(text, '\0', kMaxReceivedSize + 1);
  if (end == nullptr) return kUnbounded;
  const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - text);
  return EndsInsideSequence(text, length) ? kUnbounded : length;
}

// No nesting is deeper than the number of elements: a text of few of them needs no walk.
bool IsParseable(const char* text) {
  return BoundedLength(text) != kUnbounded &&
         (ElementStarts(text) <= kMaxReceivedDepth ||
          ReceivedDepth(text, kMaxReceivedDepth) <= kMaxReceivedDepth);
}

void ParseReceived(const char* text, TiXmlDocument& document) {
  if (IsParseable(text)) document.Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
}

bool LoadReceived(const char* fileName, TiXmlDocument& document) {
  if (fileName == nullptr) return false;
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  if (!file || file.tellg() > static_cast<std::streamoff>(kMaxReceivedSize)) return false;
  file.seekg(0);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad() || bytes.size() > kMaxReceivedSize) return false;
  ParseReceived(WithLineFeeds(bytes).c_str(), document);
  return true;
}

}  // namespace hl7xml
