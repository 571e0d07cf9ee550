// Reads every file of a corpus folder, and deeply nested documents of its own, as inputs; adds
// prefixes of each (damaged texts) and seeded mutations; runs each through the public readers of
// received XML and encodeER7, and prints one digest of all they hand back per input, so that two
// builds can be compared line by line (run.sh). An ER7 file is also converted, and its document
// taken as an input.
//   differential <corpus-folder> <mutants-per-input> <seed>          one "index digest" a line
//   differential <corpus-folder> <mutants-per-input> <seed> <index>  the input of that index
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "hl7_convert.h"
#include "hl7_read.h"

namespace {

// FNV-1a over lengths and bytes.
class Digest {
 public:
  // Each byte is XORed in before the multiply, and the product wraps modulo 2^64, so the order of
  // bytes and of calls changes the result. Two builds have to feed the same things in the same
  // order.
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
  }
  // The length goes in first, so "ab" then "c" differs from "a" then "bc", and an empty string
  // still leaves a mark. The length is hashed as it lies in memory, so digests compare only
  // between builds with the same size_t width and byte order.
  void Add(const std::string& text) {
    const std::size_t size = text.size();
    Add(&size, sizeof size);
    Add(text.data(), text.size());
  }
  // A bare char pointer would pick this overload, not the string one, and be hashed as true or
  // false; wrap such text in std::string first.
  void Add(bool value) { Add(&value, sizeof value); }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ULL;
};

// A xorshift generator: the same seed makes the same inputs in every build.
class Random {
 public:
  // A xorshift state of zero would stay zero for good, so the lowest bit is forced on. Seeds 6 and
  // 7 therefore both start from 7 and give the same sequence.
  void Seed(std::uint64_t seed) { state_ = seed | 1; }
  // Gives 0 to n - 1. The state moves on even for n == 0, which returns 0 instead of dividing by
  // zero.
  std::size_t Below(std::size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return n == 0 ? 0 : static_cast<std::size_t>(state_ % n);
  }

 private:
  std::uint64_t state_ = 1;
};

// Texts that change how XML reads.
const char* const kPieces[] = {"<",
                               "</",
                               "/>",
                               ">",
                               "&",
                               "&amp;",
                               "&lt;",
                               "&#",
                               "&#x41;",
                               "&#0;",
                               "&#65;",
                               "&#x110000;",
                               "&#xD800;",
                               "&bogus;",
                               "<!--",
                               "-->",
                               "<![CDATA[",
                               "]]>",
                               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                               "<?xml version=\"1.0\"?>",
                               "<?XML ",
                               "<?",
                               "?>",
                               "<!DOCTYPE x>",
                               "<!x>",
                               "\xef\xbb\xbf",
                               "\xef\xbf\xbe",
                               "\xc3\xa9",
                               "\xe2\x82",
                               "\xf0",
                               "\xff",
                               "\x7f",
                               "\xa0",
                               " xmlns:v2=\"u\"",
                               " a='1'",
                               " a=\"<\"",
                               " a=1",
                               " a='1' a='2'",
                               "\r\n",
                               "\t",
                               "\v",
                               " ",
                               "<a>",
                               "</a>",
                               "<a/>",
                               "<OBX.5>",
                               "</OBX.5>",
                               "<v2:MSH>",
                               ".1",
                               ":",
                               "_",
                               "\x0b",
                               "\x1c\r"};

// One to three edits of character data only (between ">" and "<"): the markup stays whole.
std::string EditText(std::string text, Random& random) {
  // Holds neither "<" nor ">", so no edit can add a tag boundary.
  static const char kBytes[] = "abcXYZ0129 .-_\\^~|&\t\n\r\xc3\xa9\x7f\xff";
  const std::size_t edits = 1 + random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    // The positions are gathered anew for each edit, because an insert or erase shifts all that
    // follow. In "<a>xy</a>" they are 3 and 4.
    std::vector<std::size_t> data;
    bool inTag = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '<' || text[i] == '>') {
        inTag = text[i] == '<';
      } else if (!inTag) {
        data.push_back(i);
      }
    }
    // Reached at once for a text like "<a></a>", or after an earlier edit erased the last data
    // byte; the text is returned as it stands.
    if (data.empty()) break;
    const std::size_t at = data[random.Below(data.size())];
    // The -1 leaves out the literal's closing NUL.
    const char byte = kBytes[random.Below(sizeof kBytes - 1)];
    switch (random.Below(3)) {
      case 0:
        text[at] = byte;
        break;
      case 1:
        text.insert(at, 1, byte);
        break;
      default:
        text.erase(at, 1);
    }
  }
  return text;
}

// One to four edits anywhere: a byte, a piece put in or over a byte, bytes cut out, a slice
// repeated elsewhere (nesting), the rest cut off.
std::string EditAnywhere(std::string text, Random& random) {
  const std::size_t edits = 1 + random.Below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    // May equal text.size(), so that a piece can also be appended; the cases that touch an
    // existing byte check for that end position.
    const std::size_t at = random.Below(text.size() + 1);
    // Drawn even when the chosen case has no use for it. The number and order of draws, and the
    // size of this table, decide every later mutant of a seed, so changing them makes older
    // listings incomparable.
    const char* piece = kPieces[random.Below(std::size(kPieces))];
    switch (random.Below(6)) {
      case 0:
        if (at < text.size()) text[at] = static_cast<char>(random.Below(256));
        break;
      case 1:
        text.insert(at, piece);
        break;
      case 2:
        if (at < text.size()) text.erase(at, 1 + random.Below(16));
        break;
      case 3:
        if (!text.empty()) {
          const std::size_t from = random.Below(text.size());
          // Copied out before the insert; substr shortens the slice where the text ends sooner.
          const std::string slice = text.substr(from, 1 + random.Below(200));
          text.insert(random.Below(text.size() + 1), slice);
        }
        break;
      case 4:
        if (at < text.size()) text[at] = piece[0];
        break;
      default:
        text.resize(std::min(at, text.size()));
    }
  }
  return text;
}

std::string Mutant(const std::string& base, Random& random) {
  return random.Below(2) == 0 ? EditText(base, random) : EditAnywhere(base, random);
}

std::uint64_t DigestOfReading(const std::string& xml) {
  Digest digest;
  std::string er7, error;
  digest.Add(hl7::encodeER7(xml, er7, error));
  digest.Add(er7);
  digest.Add(error);
  // Stops at the first NUL: of "ab\0cd" the readers get "ab", while encodeER7 above and XML2HL7
  // below are handed the whole string.
  const std::string text = xml.c_str();  // the readers take NUL-terminated text
  for (int reader = 0; reader < 2; ++reader) {
    _HL7SamInfo sample;
    // The whole struct is hashed, padding included. Without a fixed fill, bytes that a reader
    // doesn't write would hold stack leftovers and the digest would vary from run to run.
    std::memset(&sample, 0x5a, sizeof sample);  // what the reader leaves shows
    hl7::ReadReport report;
    if (reader == 0) {
      hl7::GetORUR01XML(text.c_str(), sample, report);
    } else {
      digest.Add(hl7::GetDSRQ03XML(text.c_str(), sample, report));
    }
    digest.Add(&sample, sizeof sample);
    for (const std::string& line : hl7::reportLines(report)) digest.Add(line);
  }
  CHL7XML library;
  digest.Add(library.XML2HL7(xml));
  // A writable copy, shared by both calls below: a change made by the first would be seen by the
  // second, so their order matters.
  std::string buffer = text;
  std::string status, sampleId, start, end;
  library.GetQAK(buffer.data(), status);
  library.GetQRYQ02XML(buffer.data(), sampleId, start, end);
  for (const std::string* part : {&status, &sampleId, &start, &end}) digest.Add(*part);
  return digest.value();
}

// Binary mode keeps carriage returns and other bytes as stored. A file that can't be opened gives
// an empty string.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsEr7(const std::string& text) {
  // Skips these four bytes in any order and number, so "\x0bMSH|" is found at 1. A text made only
  // of them, or an empty one, is not ER7.
  const std::size_t at = text.find_first_not_of("\x0b\xef\xbb\xbf");
  return at != std::string::npos && text.compare(at, 3, "MSH") == 0;
}

// Documents around the nesting bound, with the markup that the depth bound reads.
std::vector<std::string> Nested() {
  std::vector<std::string> documents;
  // Paired by index with the closing tags below; add to both or the documents no longer balance.
  const char* const opens[] = {"<a>", "<a b='1'>", "<a><!--c-->", "<a>t&amp;", "<\xc3\xa9>"};
  const char* const closes[] = {"</a>", "</a >", "</a>", "</a>", "</\xc3\xa9>"};
  for (std::size_t kind = 0; kind < std::size(opens); ++kind) {
    for (const int depth : {255, 256, 257}) {
      std::string document = "<R><PID><PID.1>1</PID.1></PID>";
      for (int i = 0; i < depth; ++i) document += opens[kind];
      for (int i = 0; i < depth; ++i) document += closes[kind];
      documents.push_back(document + "</R>");
    }
  }
  return documents;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: differential <corpus-folder> <mutants> <seed> [index]\n");
    return 2;
  }
  const long mutants = std::atol(argv[2]);
  const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  // Any negative value means listing all inputs.
  const long wanted = argc > 4 ? std::atol(argv[4]) : -1;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting keeps an index tied to the same input.
  std::sort(files.begin(), files.end());
  std::vector<std::string> bases = Nested();
  for (const std::filesystem::path& path : files) {
    bases.push_back(FileText(path));
    if (!IsEr7(bases.back())) continue;
    hl7::ConversionOptions options;
    options.echo = false;
    std::string xml;
    // The build under test makes this base, so a conversion that succeeds in one build only shifts
    // all later indices.
    if (hl7::convertER7(bases.back(), xml, options) == 0) bases.push_back(xml);
  }
  long index = 0;
  long encoded = 0;
  // Counts inputs alike in both modes, so a listed index finds its input again, given the same
  // corpus, mutant count and seed.
  auto take = [&](const std::string& input) {
    if (wanted < 0) {
      std::printf("%ld %016llx\n", index, static_cast<unsigned long long>(DigestOfReading(input)));
      std::string er7, error;
      encoded += hl7::encodeER7(input, er7, error) ? 1 : 0;
    } else if (wanted == index) {
      std::fwrite(input.data(), 1, input.size(), stdout);
      std::exit(0);
    }
    ++index;
  };
  Random random;
  for (std::size_t b = 0; b < bases.size(); ++b) {
    const std::string& base = bases[b];
    take(base);
    // A base of 1000 bytes is cut at every third byte, one of 200 at every byte, since 200 / 300
    // is 0 and is raised to 1.
    const std::size_t step = std::max<std::size_t>(1, base.size() / 300);
    for (std::size_t cut = 0; cut < base.size(); cut += step) take(base.substr(0, cut));
    // Seeding per base makes its mutants independent of how many were drawn for earlier ones.
    random.Seed(seed * 0x9e3779b97f4a7c15ULL + b);
    for (long m = 0; m < mutants; ++m) take(Mutant(base, random));
  }
  // Goes to stderr, so stdout holds only digest lines or the wanted input.
  std::fprintf(stderr, "%zu inputs of %zu bases; encodeER7 wrote ER7 for %ld\n",
               static_cast<std::size_t>(index), bases.size(), encoded);
  return 0;
}
