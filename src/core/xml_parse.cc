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

bool IsHigh(unsigned char c) { return c >= 127; }  // a letter to the library, whatever it is
bool IsSpace(unsigned char c) { return (kLibraryBytes[c] & kXmlSpace) != 0; }
bool IsNameStart(unsigned char c) { return (kLibraryBytes[c] & kXmlNameStart) != 0; }

bool StartsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// How the library's case-blind comparison finds a lowercase keyword at p. The locale decides
// whether capitals match ("I" in a Turkish one), so only the lowercase form is certain.
enum class Keyword { kAbsent, kPresent, kCapitalised };
Keyword KeywordAt(const char* p, const char* keyword) {
  if (StartsWith(p, keyword)) return Keyword::kPresent;
  return StartsWithAsciiNoCase(p, keyword) ? Keyword::kCapitalised : Keyword::kAbsent;
}

// Walks text as the library's parser reads it and counts the elements open at each point.
// Where the library stops with an error the walk stops too, having seen all the library nests.
// Where the library's reading could differ from the walk's (a byte from 127 up inside markup,
// which the locale may take for white space; a UTF-8 sequence cut short, which the library reads
// past its end), the walk gives up and knows no depth.
class DepthWalk {
 public:
  // Stops once elements nest deeper than limit: the walk recurses like the library.
  DepthWalk(const char* text, std::size_t limit) : p_(text), limit_(limit) { Document(); }

  bool GaveUp() const { return gaveUp_; }
  std::size_t Deepest() const { return deepest_; }

 private:
  void Document() {
    if (IsLibraryUtf8Space(p_)) utf8_ = encodingKnown_ = true;
    SkipContentSpace();
    while (*p_ == '<' && Node()) SkipContentSpace();
    if (IsHigh(static_cast<unsigned char>(*p_))) GiveUp();
  }

  // One node at "<"; false when the library stops.
  bool Node() {
    switch (KeywordAt(p_, "<?xml")) {
      case Keyword::kPresent:
        return Declaration();
      case Keyword::kCapitalised:
        return GiveUp();
      case Keyword::kAbsent:
        break;
    }
    const XmlNodeKind kind = LibraryNodeAt(p_);
    if (kind != XmlNodeKind::kElement) {
      const char* end = LibraryNodeEnd(p_, kind);
      if (end == nullptr) return false;  // the library stops here
      p_ = end;
      return true;
    }
    if (IsHigh(static_cast<unsigned char>(p_[1]))) return GiveUp();
    return Element();
  }

  bool Element() {
    if (!Open()) return false;
    const char* name = ++p_;
    SkipName();
    const std::string_view tag(name, static_cast<std::size_t>(p_ - name));
    while (SkipMarkupSpace()) {
      if (*p_ == '/') {
        if (p_[1] != '>') return false;
        p_ += 2;
        return Close();
      }
      if (*p_ == '>') {
        ++p_;
        return Content() && EndTag(tag);
      }
      if (!Attribute(nullptr)) return false;
    }
    return false;
  }

  // Text and nodes up to an end tag "</".
  bool Content() {
    SkipContentSpace();
    while (*p_ != '\0') {
      if (*p_ != '<') {
        if (!SkipTextUntil('<')) return false;
      } else if (p_[1] == '/') {
        return true;
      } else if (!Node()) {
        return false;
      }
      SkipContentSpace();
    }
    return false;
  }

  bool EndTag(std::string_view tag) {
    if (std::strncmp(p_ + 2, tag.data(), tag.size()) != 0) return false;
    p_ += 2 + tag.size();
    if (!SkipMarkupSpace() || *p_ != '>') return false;
    ++p_;
    return Close();
  }

  // name = value; the raw value goes to value when asked for.
  bool Attribute(std::string_view* value) {
    if (!IsNameStart(static_cast<unsigned char>(*p_))) return false;
    SkipName();
    if (!SkipMarkupSpace() || *p_ != '=') return false;
    ++p_;
    if (!SkipMarkupSpace()) return false;
    const char* start = p_;
    const char quote = *p_;
    if (quote == '"' || quote == '\'') {
      ++p_;
      if (!SkipTextUntil(quote)) return false;
      if (value != nullptr) *value = std::string_view(start + 1, p_ - start - 1);
      ++p_;
      return true;
    }
    for (; *p_ != '\0' && !IsSpace(*p_) && *p_ != '/' && *p_ != '>'; ++p_) {
      if (IsHigh(static_cast<unsigned char>(*p_))) return GiveUp();
      if (*p_ == '"' || *p_ == '\'') return false;
    }
    if (value != nullptr) *value = std::string_view(start, p_ - start);
    return *p_ != '\0';
  }

  bool Declaration() {
    p_ += 5;
    std::string_view encoding;
    while (*p_ != '\0') {
      if (*p_ == '>') {
        ++p_;
        return TakeEncoding(encoding);
      }
      if (!SkipMarkupSpace()) return false;
      const Keyword version = KeywordAt(p_, "version");
      const Keyword encodingName = KeywordAt(p_, "encoding");
      const Keyword standalone = KeywordAt(p_, "standalone");
      if (version == Keyword::kCapitalised || encodingName == Keyword::kCapitalised ||
          standalone == Keyword::kCapitalised) {
        return GiveUp();
      }
      if (version == Keyword::kPresent || standalone == Keyword::kPresent) {
        if (!Attribute(nullptr)) return false;
      } else if (encodingName == Keyword::kPresent) {
        if (!Attribute(&encoding)) return false;
      } else {
        for (; *p_ != '\0' && *p_ != '>' && !IsSpace(*p_); ++p_) {
          if (IsHigh(static_cast<unsigned char>(*p_))) return GiveUp();
        }
      }
    }
    return false;
  }

  // The first declaration of the document settles how the rest of it is read.
  bool TakeEncoding(std::string_view encoding) {
    if (depth_ > 0 || encodingKnown_) return true;
    if (encoding.find('&') != std::string_view::npos) return GiveUp();  // an entity
    const std::string name(encoding);
    encodingKnown_ = true;
    utf8_ = name.empty() || StartsWithAsciiNoCase(name.c_str(), "UTF-8") ||
            StartsWithAsciiNoCase(name.c_str(), "UTF8");
    return true;
  }

  // Steps over text character by character, entities whole, up to the byte end.
  bool SkipTextUntil(char end) {
    while (*p_ != '\0' && *p_ != end) {
      if (!StepCharacter()) return false;
    }
    return *p_ == end;
  }

  bool StepCharacter() {
    if (*p_ == '&') return StepEntity();
    const int length = utf8_ ? Utf8StepLength(static_cast<unsigned char>(*p_)) : 1;
    for (int i = 1; i < length; ++i) {
      if (!IsUtf8Continuation(p_[i])) return GiveUp();
    }
    p_ += length;
    return true;
  }

  // A character reference runs to the next ";" if the digits back to the nearest "x" (or "#")
  // are all digits of its base; otherwise the library stops.
  bool StepEntity() {
    if (p_[1] != '#' || p_[2] == '\0') {
      ++p_;  // a named entity holds no markup: stepping over its "&" alone is enough
      return true;
    }
    unsigned long code;
    const char* end = LibraryCharacterReference(p_, code);
    if (end == nullptr) return false;
    p_ = end;
    return true;
  }

  void SkipName() { p_ = LibraryNameEnd(p_); }

  void SkipContentSpace() {
    for (;;) {
      if (utf8_ && IsLibraryUtf8Space(p_)) {
        p_ += 3;
      } else if (IsSpace(*p_)) {
        ++p_;
      } else {
        return;
      }
    }
  }

  // White space inside a tag; false at the end of the text or where the walk gives up.
  bool SkipMarkupSpace() {
    while (IsSpace(*p_)) ++p_;
    if (IsHigh(static_cast<unsigned char>(*p_))) return GiveUp();
    return *p_ != '\0';
  }

  bool Open() {
    if (++depth_ > deepest_) deepest_ = depth_;
    return depth_ <= limit_;
  }

  bool Close() {
    --depth_;
    return true;
  }

  bool GiveUp() {
    gaveUp_ = true;
    return false;
  }

  const char* p_;
  const std::size_t limit_;
  bool utf8_ = false;
  bool encodingKnown_ = false;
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
