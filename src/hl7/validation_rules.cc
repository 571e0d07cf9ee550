// Reading a rules file: one item a line, its first word naming its kind.
#include "hl7/validation_rules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <sstream>

namespace hl7 {

namespace {

// Loads a rules file and answers lookups on it. load reads the text and gives its lines to
// parseLine, which stores each by its first word, then links fields to their formats and tables in
// a second pass. Structure models go through a small recursive reader that builds a tree of
// StructureNode. loadedRules keeps loaded files in a cache behind one mutex, so callers share one
// constant ValidationRules per file. TableRule::contains relies on the packed codes that load
// prepares at its end.
constexpr std::size_t kMaxRulesSize = std::size_t{4} << 20;
// The outermost group has depth 0, so 17 nested groups are accepted and an 18th is refused, which
// bounds the recursion.
constexpr int kMaxModelDepth = 16;

// The words of text up to count - 1 blanks; the last word takes the rest of the line.
std::vector<std::string> words(const std::string& text, std::size_t count) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Stops one short of count, so the last word keeps its blanks: "table 1 user Two Words" with
  // count 4 ends in "Two Words". Two blanks in a row give an empty word.
  while (parts.size() + 1 < count) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string::npos) break;
    parts.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool toNumber(const std::string& text, int& number) {
  // Nine digits reach at most 999999999, which a 32-bit int holds, so the sum below cannot
  // overflow. Signs are refused.
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

// "PID.3" -> ("PID", 3).
bool splitMember(const std::string& name, std::string& owner, int& number) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  owner = name.substr(0, dot);
  // At least 1, because parseLine stores field n at index n - 1, and at most 999, which bounds the
  // slots one line can create.
  return toNumber(name.substr(dot + 1), number) && number > 0 && number <= 999;
}

bool fieldRule(const std::vector<std::string>& parts, FieldRule& rule) {
  if (parts.size() != 7 || parts[3].size() != 1 ||
      std::string("ROCBXW").find(parts[3][0]) == std::string::npos) {
    return false;
  }
  rule.type = parts[2];
  rule.optionality = parts[3][0];
  rule.maxLength = 0;
  // "-" leaves maxLength at 0, as "*" does for maxRepetitions below.
  if (parts[4] != "-" && !toNumber(parts[4], rule.maxLength)) return false;
  rule.maxRepetitions = 0;
  if (parts[5] != "*" && !toNumber(parts[5], rule.maxRepetitions)) return false;
  rule.table = parts[6] == "-" ? std::string() : parts[6];
  rule.defined = true;
  return true;
}

// Recursive descent over one shared position. "(MSH,PID?,(OBR,OBX*)+)" gives a root with MSH, an
// optional PID and a repeatable group, which holds OBR and an OBX that is both optional and
// repeatable. text_ is a reference, so the string must outlive the reader.
class ModelReader {
 public:
  explicit ModelReader(const std::string& text) : text_(text) {}

  bool group(StructureNode& node, int depth) {
    if (depth > kMaxModelDepth || !take('(')) return false;
    do {
      StructureNode child;
      if (peek() == '(') {
        if (!group(child, depth + 1)) return false;
      } else if (!segment(child)) {
        return false;
      }
      node.children.push_back(std::move(child));
    } while (take(','));
    if (!take(')')) return false;
    modifier(node);
    return true;
  }

  bool atEnd() const { return position_ == text_.size(); }

 private:
  char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++position_;
    return true;
  }
  bool segment(StructureNode& node) {
    const std::size_t start = position_;
    while (std::isalnum(static_cast<unsigned char>(peek()))) ++position_;
    node.segment = text_.substr(start, position_ - start);
    node.key = segmentKey(node.segment);
    modifier(node);
    // An empty name fails, which refuses "()", "(A,)" and a blank after a comma.
    return !node.segment.empty();
  }
  void modifier(StructureNode& node) {
    if (take('?')) {
      node.optional = true;
    } else if (take('*')) {
      node.optional = node.repeatable = true;
    } else if (take('+')) {
      node.repeatable = true;
    }
  }

  const std::string& text_;
  std::size_t position_ = 0;
};

}  // namespace

bool parseStructureModel(const std::string& model, StructureNode& group) {
  ModelReader reader(model);
  // Text after the outermost group makes the model invalid, as in "(MSH)x". On failure group can
  // hold the part read so far.
  return reader.group(group, 0) && reader.atEnd();
}

namespace {

// A code of up to 7 bytes as one integer: its bytes, then its length in the low four bits.
std::uint64_t packed(std::string_view code) {
  std::uint64_t value = 0;
  for (const char c : code) value = (value << 8) | static_cast<unsigned char>(c);
  // Seven bytes take 56 bits and the length 4, so the result fits in 64. "AB" is 0x41, 0x42 and
  // becomes 0x41422. The length keeps apart codes that differ only in leading zero bytes.
  return (value << 4) | code.size();
}

}  // namespace

bool TableRule::contains(std::string_view code) const {
  if (code.size() > 7) return values.find(code) != values.end();
  return std::binary_search(shortCodes.begin(), shortCodes.end(), packed(code));
}

void TableRule::packCodes() {
  shortCodes.clear();
  for (const auto& [code, description] : values) {
    if (code.size() <= 7) shortCodes.push_back(packed(code));
  }
  // The binary search needs this, as text order is not packed order: "AB" precedes "B", but
  // 0x41422 is greater than 0x421.
  std::sort(shortCodes.begin(), shortCodes.end());
}

// A malformed line of a known kind returns false with error untouched, and load then supplies its
// own wording; only an unknown kind sets the text.
bool ValidationRules::parseLine(const std::string& line, std::string* error) {
  const std::string kind = line.substr(0, line.find(' '));
  if (kind == "field") {
    const std::vector<std::string> parts = words(line, 7);
    std::string owner;
    int number = 0;
    FieldRule rule;
    if (!splitMember(parts.size() > 1 ? parts[1] : std::string(), owner, number) ||
        !fieldRule(parts, rule)) {
      return false;
    }
    std::vector<FieldRule>& fields = segments_[owner];
    // A line for PID.3 alone makes three slots and fills the third. The list never shrinks, so
    // field lines can come in any order, and a repeated one replaces the rule.
    if (static_cast<int>(fields.size()) < number) fields.resize(number);
    fields[number - 1] = rule;
    return true;
  }
  if (kind == "component") {
    const std::vector<std::string> parts = words(line, 4);
    std::string type;
    int number = 0;
    if (parts.size() != 4 || !splitMember(parts[1], type, number)) return false;
    componentTables_[type].emplace_back(number, parts[3]);
    return true;
  }
  if (kind == "structure") {
    const std::vector<std::string> parts = words(line, 3);
    StructureNode group;
    if (parts.size() != 3 || !parseStructureModel(parts[2], group)) return false;
    structures_.emplace(parts[1], std::move(group));
    return true;
  }
  if (kind == "event") {
    const std::vector<std::string> parts = words(line, 3);
    if (parts.size() != 3) return false;
    events_.emplace(parts[1], parts[2]);
    return true;
  }
  if (kind == "table") {
    const std::vector<std::string> parts = words(line, 4);
    if (parts.size() != 4) return false;
    // table, source and value lines can come in any order, since the first to name a table creates
    // it.
    TableRule& table = tables_[parts[1]];
    table.kind = parts[2];
    table.name = parts[3];
    return true;
  }
  if (kind == "source" || kind == "value") {
    const std::vector<std::string> parts = words(line, kind == "value" ? 4 : 3);
    if (parts.size() < 3) return false;
    TableRule& table = tables_[parts[1]];
    if (kind == "source")
      table.source = parts[2];
    else
      table.values.emplace(parts[2], parts.size() > 3 ? parts[3] : std::string());
    return true;
  }
  if (kind == "version") {
    version_ = line.size() > 8 ? line.substr(8) : std::string();
    return true;
  }
  if (error != nullptr) *error = "unknown kind of line \"" + kind + "\"";
  return false;
}

// Out of memory is thrown, never taken for a missing or shorter file: what loads is kept for the
// process. Streams catch it where they allocate, so the text is read into a string and the lines
// are read with badbit thrown (which rethrows what was caught); a file whose open ran out of
// memory says so in errno.
bool ValidationRules::load(const std::string& file, std::string* error) {
  // An ENOMEM left by an earlier call would otherwise be taken for this open's.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in && errno == ENOMEM) throw std::bad_alloc();
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || text.size() > kMaxRulesSize) {
    if (error != nullptr) *error = file + ": no rules file (or larger than 4 MiB)";
    return false;
  }
  std::istringstream lines(text);
  lines.exceptions(std::ios::badbit);
  std::string line;
  // Blank and comment lines count too, so the number in the error matches the file. Reaching the
  // end sets eofbit and failbit but not badbit, so it ends the loop without a throw.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string reason;
    if (!parseLine(line, &reason)) {
      if (error != nullptr) {
        *error = file + ":" + std::to_string(number) + ": " +
                 (reason.empty() ? std::string("line not understood") : reason);
      }
      return false;
    }
  }
  // Runs after the last line, because a field may name a table that comes later and packing needs
  // all the values.
  for (auto& [number, table] : tables_) {
    table.number = number;
    table.packCodes();
  }
  for (auto& [name, fields] : segments_) {
    for (FieldRule& field : fields) {
      field.format = formatOf(field.type);
      // Points into tables_, so it holds while this object lives; a copy of the object would still
      // point at the original's tables. It is null when no table has that number.
      field.tableRule = table(field.table);
      for (const auto& [component, number] : componentTables(field.type)) {
        if (const TableRule* bound = table(number))
          field.componentTables.emplace_back(component, bound);
      }
    }
  }
  return true;
}

const std::vector<FieldRule>* ValidationRules::segment(std::string_view name) const {
  const auto found = segments_.find(name);
  return found == segments_.end() ? nullptr : &found->second;
}

const std::vector<std::pair<int, std::string>>& ValidationRules::componentTables(
    const std::string& type) const {
  // Static, so that the reference returned for an unknown type stays valid.
  static const std::vector<std::pair<int, std::string>> none;
  const auto found = componentTables_.find(type);
  return found == componentTables_.end() ? none : found->second;
}

const StructureNode* ValidationRules::structure(const std::string& name,
                                                std::string* structureName) const {
  const auto event = events_.find(name);
  // One step only: a name in events_ gives its structure, and any other name is taken as the
  // structure's own. structureName is written only when the structure exists.
  const std::string& target = event == events_.end() ? name : event->second;
  const auto found = structures_.find(target);
  if (found == structures_.end()) return nullptr;
  if (structureName != nullptr) *structureName = target;
  return &found->second;
}

const TableRule* ValidationRules::table(std::string_view number) const {
  const auto found = tables_.find(number);
  return found == tables_.end() ? nullptr : &found->second;
}

namespace {

std::mutex& rulesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Use it only with rulesMutex held, as rulesLoaded and loadedRules do.
std::map<std::string, std::shared_ptr<const ValidationRules>>& rulesCache() {
  static std::map<std::string, std::shared_ptr<const ValidationRules>> loaded;
  return loaded;
}

}  // namespace

bool rulesLoaded(const std::string& file) {
  const std::lock_guard<std::mutex> lock(rulesMutex());
  return rulesCache().count(file) > 0;
}

std::shared_ptr<const ValidationRules> loadedRules(const std::string& file, std::string* error) {
  // Held through the load, so two threads that ask for one file read it once: the second waits,
  // then finds it. Loads of other files wait as well.
  const std::lock_guard<std::mutex> lock(rulesMutex());
  auto& loaded = rulesCache();
  const auto found = loaded.find(file);
  if (found != loaded.end()) return found->second;
  auto rules = std::make_shared<ValidationRules>();
  // A failure is not remembered, so the next call tries the file again. The cache key is the path
  // as written, so two spellings of one path load twice.
  if (!rules->load(file, error)) return nullptr;
  loaded.emplace(file, rules);
  return rules;
}

}  // namespace hl7
