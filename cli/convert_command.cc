// hl7xml convert: each message through hl7::convertER7 without the element echo, with its
// report of what could not be kept; the messages on several threads, written in input order.
#include "convert_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "exit_codes.h"
#include "files.h"
#include "hl7_convert.h"
#include "message_split.h"
#include "ordered_jobs.h"
#include "xml_indent.h"

namespace hl7xml_cli {
namespace {

constexpr std::size_t kProgressFrom = 200;  // messages; fewer convert too fast to need it
constexpr std::size_t kProgressEvery = 50;

std::string DocumentFileName(std::size_t index) {
  std::string number = std::to_string(index);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return "message-" + number + ".xml";
}

// The counts of a partial conversion, as one readable line.
std::string SkippedSummary(const hl7::ConversionReport& report) {
  std::string summary;
  auto add = [&](int count, const char* what) {
    if (count == 0) return;
    summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + what +
               (count == 1 ? "" : "s");
  };
  add(report.segments, "segment");
  add(report.fields, "field");
  add(report.components, "component");
  add(report.values, "value");
  return "skipped " + summary;
}

void CheckOptions(const ConvertOptions& options) {
  namespace fs = std::filesystem;
  if (!options.dictionary.empty() && !fs::exists(fs::path(options.dictionary) / "hl7v2xml.dat")) {
    throw InputError(options.dictionary + ": holds no hl7v2xml.dat");
  }
  if (!options.outDir.empty()) {
    std::error_code error;
    fs::create_directories(options.outDir, error);
    if (!fs::is_directory(options.outDir)) throw InputError(options.outDir + ": not a folder");
  }
}

// One message's conversion, made on any thread and written on the calling one.
struct Converted {
  bool converted = false;
  std::string document;  // as written: indented, or with its line end
  hl7::ConversionReport report;
};

Converted ConvertMessage(std::string_view message, const ConvertOptions& options) {
  Converted converted;
  hl7::ConversionOptions conversion;
  conversion.echo = false;
  conversion.dictionaryDirectory = options.dictionary;
  conversion.report = &converted.report;
  std::string xml;
  converted.converted = hl7::convertER7(std::string(message), xml, conversion) == 0;
  if (!converted.converted) return converted;
  if (options.pretty) {
    converted.document = IndentXml(xml);
  } else {
    xml += '\n';
    converted.document = std::move(xml);
  }
  return converted;
}

// The cut messages, copied one after the other into large blocks that only the cutting thread
// adds to: no message has a heap block of its own, whose growing heap would stall the threads
// converting the first ones. Views stay valid while the store lives.
class MessageStore {
 public:
  std::string_view add(const std::string& message) {
    if (message.size() > kBlockSize) return copyInto(newBlock(message.size()), message);
    if (current_ == nullptr || kBlockSize - used_ < message.size()) {
      current_ = newBlock(kBlockSize);
      used_ = 0;
    }
    const std::string_view copy = copyInto(current_ + used_, message);
    used_ += message.size();
    return copy;
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  char* newBlock(std::size_t size) {
    blocks_.emplace_back(new char[size]);  // not zeroed: every byte is copied over
    return blocks_.back().get();
  }
  static std::string_view copyInto(char* at, const std::string& message) {
    std::copy(message.begin(), message.end(), at);
    return std::string_view(at, message.size());
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;  // the block that short messages go on filling
  std::size_t used_ = 0;
};

// Documents for standard output, written in large pieces; flush() before anything else is said.
class DocumentOutput {
 public:
  explicit DocumentOutput(std::ostream& out) : out_(out) {}
  ~DocumentOutput() { flush(); }

  void write(const std::string& document) {
    pending_ += document;
    if (pending_.size() >= kPieceSize) flush();
  }
  void flush() {
    if (pending_.empty()) return;
    WriteOutput("", pending_, out_);
    pending_.clear();
  }

 private:
  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  std::ostream& out_;
  std::string pending_;
};

}  // namespace

int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  CheckOptions(options);
  // The messages are read and cut on a thread of their own while the first ones convert.
  MessageStore store;
  ItemFeed<std::string_view> messages;
  std::thread cutter([&, input = InputPieces(options.input)]() mutable {
    try {
      const bool cut =
          ForEachMessageAsRead([&input](std::string& text) { return input.readInto(text); },
                               [&](std::string&& message) { messages.add(store.add(message)); });
      messages.finish(cut ? nullptr : std::make_exception_ptr(std::bad_alloc()));
    } catch (...) {
      messages.finish(std::current_exception());
    }
  });
  const struct Joined {
    std::thread& thread;
    ~Joined() { thread.join(); }
  } joined{cutter};
  // The progress line needs the count: only then is the cut waited for.
  const bool progress = StandardErrorIsTerminal() && messages.total() >= kProgressFrom;
  int exitCode = kExitOk;
  std::size_t written = 0;
  DocumentOutput documents(out);
  const auto write = [&](std::size_t i, Converted& converted) {
    ++written;
    const std::string where = "message " + std::to_string(i + 1);
    const hl7::ConversionReport& report = converted.report;
    // What is said of a message follows the documents before it.
    if (!converted.converted || !report.warnings.empty() || !report.complete()) documents.flush();
    if (!converted.converted) {
      err << "hl7xml convert: " << where << ": not converted";
      for (const std::string& warning : converted.report.warnings) err << ": " << warning;
      err << '\n';
      exitCode = kExitRejected;
      return;
    }
    // A note (the generic root, control bytes written as escapes) is said without a loss.
    for (const std::string& warning : report.warnings) {
      err << "hl7xml convert: " << where << ": " << warning << '\n';
    }
    if (!report.complete()) {
      err << "hl7xml convert: " << where << ": " << SkippedSummary(report) << '\n';
      if (exitCode == kExitOk) exitCode = kExitPartial;
    }
    if (options.outDir.empty()) {
      documents.write(converted.document);
    } else {
      WriteOutput((std::filesystem::path(options.outDir) / DocumentFileName(i + 1)).string(),
                  converted.document, out);
    }
    if (progress && ((i + 1) % kProgressEvery == 0 || i + 1 == messages.total())) {
      documents.flush();
      err << "\rhl7xml convert: " << (i + 1) << "/" << messages.total()
          << (i + 1 == messages.total() ? "\n" : "") << std::flush;
    }
  };
  RunInOrder<std::string_view, Converted>(
      options.jobs > 0 ? options.jobs : AvailableCores(),
      [&messages](std::size_t i) { return messages.at(i); },
      [&options](std::string_view message) { return ConvertMessage(message, options); }, write);
  documents.flush();
  messages.rethrowFailure();
  if (written == 0) throw InputError("no message in the input");
  return exitCode;
}

}  // namespace hl7xml_cli
