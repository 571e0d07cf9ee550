// hl7::Message: one ER7 message indexed once, its values read and written by path.
#include "hl7/message.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "core/er7_format.h"
#include "core/mllp_frame.h"

namespace hl7 {
namespace {

constexpr std::string_view kHeader = "MSH";
// Offsets are 32-bit: a message is far smaller, and a text this long is no message.
constexpr std::size_t kLongestText = std::numeric_limits<std::uint32_t>::max() / 2;

bool Fail(std::string* error, std::string what) {
  if (error != nullptr) *error = std::move(what);
  return false;
}

template <typename T>
std::optional<T> Nothing(std::string* error, std::string what) {
  Fail(error, std::move(what));
  return std::nullopt;
}

bool IsLineEnd(char c) { return c == hl7xml::kCarriageReturn || c == hl7xml::kLineFeed; }

// The next CR or LF at or after a position that only grows: each is looked up with memchr once
// it is passed, so a text with CR line ends is searched for LF once.
class LineEnds {
 public:
  explicit LineEnds(std::string_view text) : text_(text) {}
  std::size_t next(std::size_t from) {
    return std::min(nextOf(hl7xml::kCarriageReturn, from, carriageReturn_),
                    nextOf(hl7xml::kLineFeed, from, lineFeed_));
  }

 private:
  std::size_t nextOf(char c, std::size_t from, std::size_t& found) const {
    if (found != kUnknown && found >= from) return found;
    const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
    found = at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data())
                          : text_.size();
    return found;
  }

  static constexpr std::size_t kUnknown = std::string_view::npos;
  std::string_view text_;
  std::size_t carriageReturn_ = kUnknown;
  std::size_t lineFeed_ = kUnknown;
};

// Piece index (from 1) of text cut at separator; empty when text has fewer.
std::string_view Piece(std::string_view text, char separator, int index) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (int i = 1; i < index; ++i) {
    const void* cut = std::memchr(at, separator, static_cast<std::size_t>(end - at));
    if (cut == nullptr) return std::string_view();
    at = static_cast<const char*>(cut) + 1;
  }
  const void* cut = std::memchr(at, separator, static_cast<std::size_t>(end - at));
  const char* const pieceEnd = cut != nullptr ? static_cast<const char*>(cut) : end;
  return std::string_view(at, static_cast<std::size_t>(pieceEnd - at));
}

// The pieces of text cut at separator; none for the empty text.
std::size_t PieceCount(std::string_view text, char separator) {
  if (text.empty()) return 0;
  std::size_t count = 1;
  for (const char c : text) count += c == separator ? 1 : 0;
  return count;
}

// text with its piece at index (from 0) replaced by what replace makes of it; empty pieces are
// added where text has fewer.
template <typename Replace>
std::string WithPiece(std::string_view text, char separator, std::size_t index,
                      const Replace& replace) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t cut = text.find(separator, begin);
    if (cut == std::string_view::npos) {
      std::string out(text);
      out.append(index - i, separator);
      return out += replace(std::string_view());
    }
    begin = cut + 1;
  }
  const std::size_t end = std::min(text.find(separator, begin), text.size());
  std::string out(text.substr(0, begin));
  out += replace(text.substr(begin, end - begin));
  return out.append(text.substr(end));
}

// MSH-1 and MSH-2 are the delimiters themselves: one value each, never cut or unescaped.
bool IsDelimiterField(std::string_view segment, int field) {
  return segment == kHeader && field <= 2;
}


// The levels below the field that a path reaches: a component lies in a repetition, and so on.
int LevelsBelowField(const Path& path) {
  if (path.subcomponent != 0) return 3;
  if (path.component != 0) return 2;
  return path.repetition != 0 ? 1 : 0;
}

}  // namespace

// --- The index -----------------------------------------------------------------------------

void MessageData::index() {
  segments.clear();
  fields.clear();
  LineEnds ends(text);
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = ends.next(begin);
    if (end > begin) indexSegment(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
    begin = end + 1;
  }
}

void MessageData::indexSegment(std::uint32_t begin, std::uint32_t end) {
  const char* const data = text.data();
  const char* const lineEnd = data + end;
  const char separator = delimiters.field;
  SegmentSpan segment{{begin, end}, static_cast<std::uint32_t>(fields.size()), 0};
  const auto cutAfter = [&](const char* from) {
    const void* cut = std::memchr(from, separator, static_cast<std::size_t>(lineEnd - from));
    return cut != nullptr ? static_cast<const char*>(cut) : lineEnd;
  };
  const auto add = [&](const char* from, const char* to) {
    fields.push_back({static_cast<std::uint32_t>(from - data), static_cast<std::uint32_t>(to - data)});
  };
  const char* from = data + begin;
  const char* cut = cutAfter(from);
  add(from, cut);
  if (cut != lineEnd && of(fields.back()) == kHeader) add(cut, cut + 1);  // MSH-1
  while (cut != lineEnd) {
    from = cut + 1;
    cut = cutAfter(from);
    add(from, cut);
  }
  segment.count = static_cast<std::uint32_t>(fields.size()) - segment.first;
  segments.push_back(segment);
}

std::string_view MessageData::field(const SegmentSpan& segment, int number) const {
  if (number < 0 || static_cast<std::uint32_t>(number) >= segment.count) return std::string_view();
  return of(fields[segment.first + static_cast<std::uint32_t>(number)]);
}

// --- Reading -------------------------------------------------------------------------------

namespace {

// What a path names, found in a message.
struct Found {
  const SegmentSpan* segment = nullptr;  // null when the message has no such segment
  std::string_view name;
};

Found FindSegment(const MessageData& impl, const Path& path) {
  int seen = 0;
  const int wanted = path.occurrence != 0 ? path.occurrence : 1;
  for (const SegmentSpan& segment : impl.segments) {
    if (impl.nameOf(segment) == path.segment && ++seen == wanted) {
      return {&segment, impl.nameOf(segment)};
    }
  }
  return {};
}

std::size_t SegmentsNamed(const MessageData& impl, std::string_view name) {
  std::size_t count = 0;
  for (const SegmentSpan& segment : impl.segments) count += impl.nameOf(segment) == name ? 1 : 0;
  return count;
}

// The text of the part a path names, as written: the whole field unless a repetition,
// component or subcomponent is given.
std::string_view NamedPart(const MessageData& impl, const Path& path) {
  const Found found = FindSegment(impl, path);
  if (found.segment == nullptr) return std::string_view();
  std::string_view text = impl.field(*found.segment, path.field);
  const int levels = LevelsBelowField(path);
  if (IsDelimiterField(path.segment, path.field)) {
    const bool first = path.repetition <= 1 && path.component <= 1 && path.subcomponent <= 1;
    return first ? text : std::string_view();
  }
  const hl7xml::Delimiters& d = impl.delimiters;
  if (levels >= 1) text = Piece(text, d.repetition, path.repetition != 0 ? path.repetition : 1);
  if (levels >= 2) text = Piece(text, d.component, path.component);
  if (levels >= 3) text = Piece(text, d.subcomponent, path.subcomponent);
  return text;
}

// The first value of the part a path names: a part not given is the first.
std::string_view Leaf(const MessageData& impl, const Path& path) {
  Path leaf = path;
  if (!IsDelimiterField(path.segment, path.field)) {
    leaf.repetition = path.repetition != 0 ? path.repetition : 1;
    leaf.component = path.component != 0 ? path.component : 1;
    leaf.subcomponent = path.subcomponent != 0 ? path.subcomponent : 1;
  }
  return NamedPart(impl, leaf);
}

std::optional<Path> FieldPath(std::string_view text, std::string* error) {
  std::optional<Path> path = Path::parse(text, error);
  if (path && path->field == 0) {
    return Nothing<Path>(error, "bad path '" + std::string(text) + "': it names no field");
  }
  return path;
}

}  // namespace

// --- Writing -------------------------------------------------------------------------------

namespace {

// Segments end in CR from the first change on; empty lines go.
void StartEditing(MessageData& impl) {
  if (impl.edited) return;
  std::string text;
  text.reserve(impl.text.size() + 1);
  for (const SegmentSpan& segment : impl.segments) {
    text += impl.of(segment.line);
    text += hl7xml::kCarriageReturn;
  }
  impl.text = std::move(text);
  impl.edited = true;
  impl.index();
}

// The segment a path names, created with the segments of its name before it where missing:
// after the last segment of that name, or at the end.
const SegmentSpan& EnsureSegment(MessageData& impl, const Path& path) {
  const Found found = FindSegment(impl, path);
  if (found.segment != nullptr) return *found.segment;
  std::size_t at = impl.text.size();
  for (const SegmentSpan& segment : impl.segments) {
    if (impl.nameOf(segment) == path.segment) at = segment.line.end + 1;
  }
  const std::size_t wanted = path.occurrence != 0 ? static_cast<std::size_t>(path.occurrence) : 1;
  std::string lines;
  for (std::size_t n = SegmentsNamed(impl, path.segment); n < wanted; ++n) {
    (lines += path.segment) += hl7xml::kCarriageReturn;
  }
  impl.text.insert(at, lines);
  impl.index();
  return *FindSegment(impl, path).segment;
}

// text with the piece that numbers name, levels deep, replaced by value.
std::string Replaced(std::string_view text, const char* separators, const int* numbers, int levels,
                     std::string_view value) {
  if (levels == 0) return std::string(value);
  return WithPiece(text, separators[0], static_cast<std::size_t>(numbers[0] - 1),
                   [&](std::string_view piece) {
                     return Replaced(piece, separators + 1, numbers + 1, levels - 1, value);
                   });
}

// The segment line with the part that path names replaced by value (escaped or raw already).
std::string LineWithValue(const MessageData& impl, const SegmentSpan& segment, const Path& path,
                          std::string_view value) {
  const hl7xml::Delimiters& d = impl.delimiters;
  // The line cut at the field separator: in MSH the separator itself is MSH-1, so MSH-2 is the
  // first piece after the name.
  const bool header = impl.nameOf(segment) == kHeader;
  const char separators[] = {d.field, d.repetition, d.component, d.subcomponent};
  const int numbers[] = {header ? path.field : path.field + 1,
                         path.repetition != 0 ? path.repetition : 1, path.component,
                         path.subcomponent};
  return Replaced(impl.of(segment.line), separators, numbers, 1 + LevelsBelowField(path), value);
}

// The characters that a value written raw at a path's level must not hold: the segment ends and
// the separators of its level and of every level above it.
std::string Forbidden(const Path& path, const hl7xml::Delimiters& d) {
  std::string characters = {hl7xml::kCarriageReturn, hl7xml::kLineFeed, d.field};
  const int levels = LevelsBelowField(path);
  if (levels >= 1) characters += d.repetition;
  if (levels >= 2) characters += d.component;
  if (levels >= 3) characters += d.subcomponent;
  return characters;
}

}  // namespace

// --- The members -----------------------------------------------------------------------------

struct Message::Impl : MessageData {};

namespace {

constexpr const char* kNoMessage = "no message: this one was moved from or never parsed";
constexpr const char* kOutOfMemory = "out of memory";

std::string NotAMessage(const std::string& why) { return "not a message: " + why; }

// Why the header does not declare delimiters, or empty.
std::string DelimiterFault(std::string_view body, std::string_view& encoding) {
  if (body.substr(0, kHeader.size()) != kHeader) return "it does not begin with MSH";
  if (body.size() <= kHeader.size() || IsLineEnd(body[3]) ||
      std::isalnum(static_cast<unsigned char>(body[3])) != 0) {
    return "no field separator after MSH";
  }
  const char field = body[3];
  encoding = body.substr(4);
  std::size_t end = 0;
  while (end < encoding.size() && encoding[end] != field && !IsLineEnd(encoding[end])) ++end;
  encoding = encoding.substr(0, end);
  if (encoding.size() < 4 || encoding.size() > 5) {
    return "MSH-2 holds " + std::to_string(encoding.size()) +
           " encoding characters, not 4 (or 5 with a truncation character)";
  }
  const std::string all = std::string(1, field) + std::string(encoding);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all.find(all[i], i + 1) != std::string::npos) {
      return "MSH-1 and MSH-2 repeat the delimiter '" + std::string(1, all[i]) + "'";
    }
  }
  return std::string();
}

bool Write(MessageData& impl, std::string_view pathText, std::string_view value, bool escape,
           std::string* error) {
  const std::optional<Path> path = FieldPath(pathText, error);
  if (!path) return false;
  const std::string name = "'" + std::string(pathText) + "'";
  if (IsDelimiterField(path->segment, path->field)) {
    return Fail(error, "bad path " + name + ": MSH-1 and MSH-2 are the delimiters, never set");
  }
  const hl7xml::Delimiters& d = impl.delimiters;
  std::string written = escape ? hl7xml::EscapeValue(value, d) : std::string(value);
  if (!escape && written.find_first_of(Forbidden(*path, d)) != std::string::npos) {
    return Fail(error, "the value for " + name +
                           " holds a segment end or a separator of that level or above");
  }
  StartEditing(impl);
  const SegmentSpan segment = EnsureSegment(impl, *path);
  const std::string line = LineWithValue(impl, segment, *path, written);
  impl.text.replace(segment.line.begin, segment.line.end - segment.line.begin, line);
  impl.index();
  return true;
}

}  // namespace

std::string_view withoutFrame(std::string_view text) { return hl7xml::Unframe(text).body; }

std::string framed(std::string_view message) {
  try {
    std::string text;
    text.reserve(message.size() + 3);
    text += hl7xml::kStartBlock;
    text += message;
    text += hl7xml::kEndBlock;
    text += hl7xml::kCarriageReturn;
    return text;
  } catch (...) {
    return std::string();  // out of memory
  }
}

Message::Message() = default;
Message::~Message() = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&&) noexcept = default;

Message::Message(const Message& other) {
  try {
    if (other.impl_) impl_ = std::make_unique<Impl>(*other.impl_);
  } catch (...) {
    // Out of memory: the copy is no message, which every member then says.
  }
}

Message& Message::operator=(const Message& other) {
  if (this != &other) *this = Message(other);
  return *this;
}

std::optional<Message> Message::parse(std::string_view text, std::string* error) {
  try {
    std::string_view body = withoutFrame(text);
    while (!body.empty() && IsLineEnd(body.front())) body.remove_prefix(1);
    if (body.empty()) return Nothing<Message>(error, NotAMessage("the text is empty"));
    if (body.size() > kLongestText) {
      return Nothing<Message>(error, NotAMessage("longer than " + std::to_string(kLongestText) +
                                                 " bytes"));
    }
    std::string_view encoding;
    const std::string fault = DelimiterFault(body, encoding);
    if (!fault.empty()) return Nothing<Message>(error, NotAMessage(fault));
    Message message;
    message.impl_ = std::make_unique<Impl>();
    Impl& impl = *message.impl_;
    impl.text.assign(body);
    hl7xml::Delimiters& d = impl.delimiters;
    d.field = body[3];
    d.component = encoding[0];
    d.repetition = encoding[1];
    d.escape = encoding[2];
    d.subcomponent = encoding[3];
    impl.truncation = encoding.size() == 5 ? encoding[4] : '\0';
    impl.index();
    return message;
  } catch (...) {
    return Nothing<Message>(error, kOutOfMemory);
  }
}

std::optional<std::string> Message::get(std::string_view path, std::string* error) const {
  try {
    if (!impl_) return Nothing<std::string>(error, kNoMessage);
    const std::optional<Path> parsed = FieldPath(path, error);
    if (!parsed) return std::nullopt;
    const std::string_view value = Leaf(*impl_, *parsed);
    const bool escaped = !IsDelimiterField(parsed->segment, parsed->field) &&
                         value.find(impl_->delimiters.escape) != std::string_view::npos;
    return escaped ? hl7xml::UnescapeValue(value, impl_->delimiters) : std::string(value);
  } catch (...) {
    return Nothing<std::string>(error, kOutOfMemory);
  }
}

std::optional<std::string_view> Message::raw(std::string_view path, std::string* error) const {
  try {
    if (!impl_) return Nothing<std::string_view>(error, kNoMessage);
    const std::optional<Path> parsed = FieldPath(path, error);
    if (!parsed) return std::nullopt;
    return NamedPart(*impl_, *parsed);
  } catch (...) {
    return Nothing<std::string_view>(error, kOutOfMemory);
  }
}

std::optional<std::size_t> Message::count(std::string_view path, std::string* error) const {
  try {
    if (!impl_) return Nothing<std::size_t>(error, kNoMessage);
    const std::optional<Path> parsed = Path::parse(path, error);
    if (!parsed) return std::nullopt;
    const Path& p = *parsed;
    if (p.field == 0) {
      if (p.occurrence == 0) return SegmentsNamed(*impl_, p.segment);
      const Found found = FindSegment(*impl_, p);
      return found.segment != nullptr ? std::size_t{found.segment->count} - 1 : 0;
    }
    if (p.subcomponent != 0) {
      return Nothing<std::size_t>(error, "bad path '" + std::string(path) +
                                             "': a subcomponent has no parts to count");
    }
    const std::string_view part = NamedPart(*impl_, p);
    if (IsDelimiterField(p.segment, p.field)) return std::size_t{part.empty() ? 0u : 1u};
    const hl7xml::Delimiters& d = impl_->delimiters;
    const char separator = p.component != 0    ? d.subcomponent
                           : p.repetition != 0 ? d.component
                                               : d.repetition;
    return PieceCount(part, separator);
  } catch (...) {
    return Nothing<std::size_t>(error, kOutOfMemory);
  }
}

bool Message::set(std::string_view path, std::string_view value, std::string* error) {
  try {
    return impl_ ? Write(*impl_, path, value, true, error) : Fail(error, kNoMessage);
  } catch (...) {
    return Fail(error, kOutOfMemory);
  }
}

bool Message::setRaw(std::string_view path, std::string_view value, std::string* error) {
  try {
    return impl_ ? Write(*impl_, path, value, false, error) : Fail(error, kNoMessage);
  } catch (...) {
    return Fail(error, kOutOfMemory);
  }
}

bool Message::addSegment(std::string_view name, std::string* error) {
  try {
    if (!impl_) return Fail(error, kNoMessage);
    const std::optional<Path> path = Path::parse(name, error);
    if (!path) return false;
    if (path->occurrence != 0 || path->field != 0 || path->segment == kHeader) {
      return Fail(error, "bad segment name '" + std::string(name) +
                             "': a segment other than MSH, named without [n] or field");
    }
    StartEditing(*impl_);
    (impl_->text += path->segment) += hl7xml::kCarriageReturn;
    impl_->index();
    return true;
  } catch (...) {
    return Fail(error, kOutOfMemory);
  }
}

bool Message::removeSegment(std::string_view path, std::string* error) {
  try {
    if (!impl_) return Fail(error, kNoMessage);
    const std::optional<Path> parsed = Path::parse(path, error);
    if (!parsed) return false;
    const std::string name = "'" + std::string(path) + "'";
    if (parsed->field != 0) {
      return Fail(error, "bad path " + name + ": it names a field, not a segment (OBX[2])");
    }
    const Found found = FindSegment(*impl_, *parsed);
    if (found.segment == nullptr) return Fail(error, "no segment " + name + " in the message");
    if (found.segment == &impl_->segments.front()) {
      return Fail(error, "the MSH that opens the message is not removed");
    }
    const std::size_t index = static_cast<std::size_t>(found.segment - impl_->segments.data());
    StartEditing(*impl_);
    const Span line = impl_->segments[index].line;
    impl_->text.erase(line.begin, line.end + 1 - line.begin);
    impl_->index();
    return true;
  } catch (...) {
    return Fail(error, kOutOfMemory);
  }
}

std::string Message::encode(bool framedText) const {
  try {
    if (!impl_) return std::string();
    return framedText ? framed(impl_->text) : impl_->text;
  } catch (...) {
    return std::string();  // out of memory
  }
}

std::string Message::delimiters() const {
  if (!impl_) return std::string();
  const hl7xml::Delimiters& d = impl_->delimiters;
  std::string text = {d.field, d.component, d.repetition, d.escape, d.subcomponent};
  if (impl_->truncation != '\0') text += impl_->truncation;
  return text;
}

std::size_t Message::segmentCount() const { return impl_ ? impl_->segments.size() : 0; }

std::string_view Message::segmentName(std::size_t index) const {
  if (!impl_ || index >= impl_->segments.size()) return std::string_view();
  return impl_->nameOf(impl_->segments[index]);
}

}  // namespace hl7
