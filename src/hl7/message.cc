// hl7::Message: one ER7 message indexed once, its values read and written by path.
#include "hl7/message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "core/er7_cut.h"
#include "core/er7_format.h"
#include "core/escaping.h"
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

// Piece index (from 1) of text cut at separator; empty when text has fewer.
std::string_view Piece(std::string_view text, char separator, int index) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (int i = 1; i < index; ++i) {
    const char* const cut = hl7xml::FindByte(at, end, separator);
    if (cut == end) return std::string_view();
    at = cut + 1;
  }
  return std::string_view(at, static_cast<std::size_t>(hl7xml::FindByte(at, end, separator) - at));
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

// Room for the usual number of fields and segments reserved at once (a field of five bytes, a
// segment of a hundred), rather than grown by doubling as they are cut.
void MessageData::index() {
  segments.clear();
  fields.clear();
  fields.reserve(text.size() / 4);
  segments.reserve(text.size() / 64 + 1);
  hl7xml::ForEachLine(text, [this](const char* begin, const char* end) {
    if (begin != end) indexSegment(begin, end);
    return true;
  });
}

void MessageData::indexSegment(const char* begin, const char* end) {
  const char* const data = text.data();
  const auto offset = [data](const char* at) { return static_cast<std::uint32_t>(at - data); };
  SegmentSpan segment{{offset(begin), offset(end)}, static_cast<std::uint32_t>(fields.size()), 0};
  hl7xml::ForEachField(
      begin, end, delimiters.field, [&](int number, const char* from, const char* to) {
        if (number == 2 && fields.size() == segment.first + 1) {
          fields.push_back({offset(from) - 1, offset(from)});  // MSH-1, the separator itself
        }
        // Filled in place: a Span built aside and copied in is written as two halves and read
        // back whole, which stalls the store of every field.
        Span& field = fields.emplace_back();
        field.begin = offset(from);
        field.end = offset(to);
        return true;
      });
  segment.count = static_cast<std::uint32_t>(fields.size()) - segment.first;
  segments.push_back(segment);
}

std::string_view MessageData::field(const SegmentSpan& segment, int number) const {
  if (number < 0 || static_cast<std::uint32_t>(number) >= segment.count) return std::string_view();
  return of(fields[segment.first + static_cast<std::uint32_t>(number)]);
}

// --- Reading -------------------------------------------------------------------------------

namespace {

// The segment a path names, found in a message.
struct Found {
  const SegmentSpan* segment = nullptr;  // null when the message has no such segment
};

Found FindSegment(const MessageData& impl, const Path& path) {
  int seen = 0;
  const int wanted = path.occurrence != 0 ? path.occurrence : 1;
  for (const SegmentSpan& segment : impl.segments) {
    if (impl.nameOf(segment) == path.segment && ++seen == wanted) {
      return {&segment};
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

// The characters that a value written raw at a path's level must not hold: the segment ends, the
// frame bytes and the separators of its level and of every level above it.
std::string Forbidden(const Path& path, const hl7xml::Delimiters& d) {
  std::string characters = {hl7xml::kCarriageReturn, hl7xml::kLineFeed, hl7xml::kStartBlock,
                            hl7xml::kEndBlock, d.field};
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

std::string NotAMessage(const std::string& why) { return "not a message: " + why; }

bool Holds(std::string_view text, char c) {
  return hl7xml::FindByte(text.data(), text.data() + text.size(), c) != text.data() + text.size();
}

bool OnlyLineEnds(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsLineEnd);
}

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
  if (std::string fault = hl7xml::NonAsciiDelimiterFault(all, '-'); !fault.empty()) return fault;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Escape sequences are letters and digits between two escape characters.
    if (std::isalnum(static_cast<unsigned char>(all[i])) != 0 || all[i] == ' ') {
      return "MSH-2 holds '" + std::string(1, all[i]) + "', which is no delimiter";
    }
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
  if (path->segment == kHeader && FindSegment(impl, *path).segment == nullptr) {
    return Fail(error, "bad path " + name + ": a message has one MSH, never a new one");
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
    const hl7xml::Unframed unframed = hl7xml::Unframe(text);
    if (!OnlyLineEnds(unframed.rest)) {
      return Nothing<Message>(error, NotAMessage("text follows the MLLP end block"));
    }
    std::string_view body = unframed.body;
    // Inside, a frame byte would cut the message wherever it is sent or read again.
    if (Holds(body, hl7xml::kStartBlock) || Holds(body, hl7xml::kEndBlock)) {
      return Nothing<Message>(
          error, NotAMessage("it holds an MLLP frame byte (0x0B or 0x1C): two messages, or a "
                             "broken frame"));
    }
    while (!body.empty() && IsLineEnd(body.front())) body.remove_prefix(1);
    if (body.empty()) return Nothing<Message>(error, NotAMessage("the text is empty"));
    if (body.size() > kLongestText) {
      return Nothing<Message>(
          error, NotAMessage("longer than " + std::to_string(kLongestText) + " bytes"));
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

namespace {

// What a member answers: body(impl), or nothing with the reason when there is no message or
// memory ran out. T is the answer's type (an optional of it, or bool).
template <typename T, typename Body>
T Guarded(MessageData* impl, std::string* error, Body body) {
  try {
    if (impl == nullptr) {
      Fail(error, kNoMessage);
      return T();
    }
    return body(*impl);
  } catch (...) {
    Fail(error, kOutOfMemory);
    return T();
  }
}

std::optional<std::string> Get(const MessageData& impl, std::string_view path, std::string* error) {
  const std::optional<Path> parsed = FieldPath(path, error);
  if (!parsed) return std::nullopt;
  const std::string_view value = Leaf(impl, *parsed);
  const bool escaped = !IsDelimiterField(parsed->segment, parsed->field) &&
                       value.find(impl.delimiters.escape) != std::string_view::npos;
  return escaped ? hl7xml::UnescapeValue(value, impl.delimiters) : std::string(value);
}

std::optional<std::size_t> Count(const MessageData& impl, std::string_view path,
                                 std::string* error) {
  const std::optional<Path> parsed = Path::parse(path, error);
  if (!parsed) return std::nullopt;
  const Path& p = *parsed;
  if (p.field == 0) {
    if (p.occurrence == 0) return SegmentsNamed(impl, p.segment);
    const Found found = FindSegment(impl, p);
    return found.segment != nullptr ? std::size_t{found.segment->count} - 1 : 0;
  }
  if (p.subcomponent != 0) {
    return Nothing<std::size_t>(
        error, "bad path '" + std::string(path) + "': a subcomponent has no parts to count");
  }
  const std::string_view part = NamedPart(impl, p);
  if (IsDelimiterField(p.segment, p.field)) return std::size_t{part.empty() ? 0u : 1u};
  const hl7xml::Delimiters& d = impl.delimiters;
  const char separator = p.component != 0    ? d.subcomponent
                         : p.repetition != 0 ? d.component
                                             : d.repetition;
  return PieceCount(part, separator);
}

bool AddSegment(MessageData& impl, std::string_view name, std::string* error) {
  const std::optional<Path> path = Path::parse(name, error);
  if (!path) return false;
  if (path->occurrence != 0 || path->field != 0 || path->segment == kHeader) {
    return Fail(error, "bad segment name '" + std::string(name) +
                           "': a segment other than MSH, named without [n] or field");
  }
  StartEditing(impl);
  (impl.text += path->segment) += hl7xml::kCarriageReturn;
  impl.index();
  return true;
}

bool RemoveSegment(MessageData& impl, std::string_view path, std::string* error) {
  const std::optional<Path> parsed = Path::parse(path, error);
  if (!parsed) return false;
  const std::string name = "'" + std::string(path) + "'";
  if (parsed->field != 0) {
    return Fail(error, "bad path " + name + ": it names a field, not a segment (OBX[2])");
  }
  const Found found = FindSegment(impl, *parsed);
  if (found.segment == nullptr) return Fail(error, "no segment " + name + " in the message");
  if (found.segment == &impl.segments.front()) {
    return Fail(error, "the MSH that opens the message is not removed");
  }
  const std::size_t index = static_cast<std::size_t>(found.segment - impl.segments.data());
  StartEditing(impl);
  const Span line = impl.segments[index].line;
  impl.text.erase(line.begin, line.end + 1 - line.begin);
  impl.index();
  return true;
}

}  // namespace

std::optional<std::string> Message::get(std::string_view path, std::string* error) const {
  return Guarded<std::optional<std::string>>(
      impl_.get(), error, [&](const MessageData& impl) { return Get(impl, path, error); });
}

std::optional<std::string_view> Message::raw(std::string_view path, std::string* error) const {
  return Guarded<std::optional<std::string_view>>(
      impl_.get(), error, [&](const MessageData& impl) -> std::optional<std::string_view> {
        const std::optional<Path> parsed = FieldPath(path, error);
        if (!parsed) return std::nullopt;
        return NamedPart(impl, *parsed);
      });
}

std::optional<std::size_t> Message::count(std::string_view path, std::string* error) const {
  return Guarded<std::optional<std::size_t>>(
      impl_.get(), error, [&](const MessageData& impl) { return Count(impl, path, error); });
}

bool Message::set(std::string_view path, std::string_view value, std::string* error) {
  return Guarded<bool>(impl_.get(), error,
                       [&](MessageData& impl) { return Write(impl, path, value, true, error); });
}

bool Message::setRaw(std::string_view path, std::string_view value, std::string* error) {
  return Guarded<bool>(impl_.get(), error,
                       [&](MessageData& impl) { return Write(impl, path, value, false, error); });
}

bool Message::addSegment(std::string_view name, std::string* error) {
  return Guarded<bool>(impl_.get(), error,
                       [&](MessageData& impl) { return AddSegment(impl, name, error); });
}

bool Message::removeSegment(std::string_view path, std::string* error) {
  return Guarded<bool>(impl_.get(), error,
                       [&](MessageData& impl) { return RemoveSegment(impl, path, error); });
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

const MessageData* MessageAccess::data(const Message& message) { return message.impl_.get(); }

std::size_t Message::segmentCount() const { return impl_ ? impl_->segments.size() : 0; }

std::string_view Message::segmentName(std::size_t index) const {
  if (!impl_ || index >= impl_->segments.size()) return std::string_view();
  return impl_->nameOf(impl_->segments[index]);
}

}  // namespace hl7
