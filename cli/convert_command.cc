// hl7xml convert: each message through hl7::convertER7 without the element echo, with its
// report of what could not be kept; the messages on several threads, written in input order.
#include "convert_command.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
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

constexpr std::size_t kProgressEvery = 50;  // messages; fewer convert too fast to need a count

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

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

std::string InputName(const std::string& input) {
  return input.empty() || input == "-" ? "standard input" : input;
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
  bool xml = false;  // an XML document, which to-er7 takes
  bool converted = false;
  std::string document;  // as written: indented, or with its line end
  hl7::ConversionReport report;
};

constexpr const char* kXmlGiven =
    "XML, not ER7: convert takes ER7 text (hl7xml to-er7 encodes an XML message as ER7)";

// Whether the text is an XML document rather than ER7: its first non-blank character is "<".
bool IsXml(std::string_view message) {
  const std::size_t first = message.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && message[first] == '<';
}

Converted ConvertMessage(std::string_view message, const ConvertOptions& options) {
  Converted converted;
  if (IsXml(message)) {
    converted.xml = true;
    return converted;
  }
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
// adds to: no message has a heap block of its own, which the converting threads would free one by
// one against the cutter's allocations. A block goes back to be filled again once every message
// in it is released, so the blocks held follow the messages in flight.
class MessageStore {
 public:
  // A copy of message, the index-th, valid until release(index).
  std::string_view add(std::size_t index, const std::string& message) {
    char* at = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (used_.empty() || used_.back().size - filled_ < message.size()) {
        used_.push_back(freeBlock(message.size()));
        filled_ = 0;
      }
      at = used_.back().bytes.get() + filled_;
      used_.back().last = index;
      filled_ += message.size();
    }
    // Only this thread writes into the last block, which release never takes.
    std::copy(message.begin(), message.end(), at);
    return std::string_view(at, message.size());
  }
  // The messages up to index are no longer read.
  void release(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (used_.size() > 1 && used_.front().last <= index) {
      free_.push_back(std::move(used_.front()));
      used_.pop_front();
    }
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t last = 0;  // the index of the last message copied into it
  };

  // A block of at least size bytes: a released one, or a new one (not zeroed: every byte used
  // is copied over). Called with the lock held.
  Block freeBlock(std::size_t size) {
    if (!free_.empty() && free_.back().size >= size) {
      Block block = std::move(free_.back());
      free_.pop_back();
      return block;
    }
    const std::size_t blockSize = std::max(size, kBlockSize);
    return Block{std::unique_ptr<char[]>(new char[blockSize]), blockSize, 0};
  }

  std::mutex mutex_;
  std::deque<Block> used_;  // in the order filled; the last one is being filled
  std::vector<Block> free_;
  std::size_t filled_ = 0;  // bytes of the last block used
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
  const unsigned jobs = options.jobs > 0 ? options.jobs : AvailableCores();
  // The messages are read and cut on a thread of their own while the first ones convert; the
  // feed holds a few per job, as many as are converted ahead of the one written, so memory
  // follows the messages in flight, not the input.
  const std::size_t inFlight = std::size_t{jobs} * 8;
  MessageStore store;
  ItemFeed<std::string_view> messages(inFlight * 2);
  struct Closed {};
  // The input as a whole may be of any size; what waits to be cut (one message, or text that
  // cannot be cut as it comes) is bounded.
  std::thread cutter([&, input = InputPieces(options.input, kUnbounded)]() mutable {
    try {
      const bool cut = ForEachMessageAsRead(
          [&](std::string& text) {
            if (text.size() > kMaxInputBytes) {
              throw InputError(InputName(options.input) + ": more than " +
                               std::to_string(kMaxInputBytes) + " bytes without a message cut");
            }
            return input.readInto(text);
          },
          [&, index = std::size_t{0}](std::string&& message) mutable {
            if (!messages.add(store.add(index++, message))) throw Closed{};
          });
      messages.finish(cut ? nullptr : std::make_exception_ptr(std::bad_alloc()));
    } catch (const Closed&) {
      messages.finish();
    } catch (...) {
      messages.finish(std::current_exception());
    }
  });
  const struct Joined {
    ItemFeed<std::string_view>& messages;
    std::thread& thread;
    ~Joined() {
      messages.close();  // a cutter waiting for room stops
      thread.join();
    }
  } joined{messages, cutter};
  const bool progress = StandardErrorIsTerminal();
  std::size_t shownCount = 0;  // the count last shown, 0 for none
  int exitCode = kExitOk;
  std::size_t written = 0;
  DocumentOutput documents(out);
  const auto write = [&](std::size_t i, Converted& converted) {
    ++written;
    const std::string where = "message " + std::to_string(i + 1);
    const hl7::ConversionReport& report = converted.report;
    // What is said of a message follows the documents before it.
    if (!converted.converted || !report.warnings.empty() || !report.complete()) documents.flush();
    if (converted.xml) {
      err << "hl7xml convert: " << where << ": " << kXmlGiven << '\n';
      exitCode = kExitBadInput;
      return;
    }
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
    // The count, and the total once the whole input is cut (the messages are not held).
    if (progress && (i + 1) % kProgressEvery == 0) {
      documents.flush();
      const std::size_t total = messages.totalOnceFinished();
      err << "\rhl7xml convert: " << (i + 1);
      if (total != 0) err << "/" << total;
      err << std::flush;
      shownCount = i + 1;
    }
  };
  RunInOrder<std::string_view, Converted>(
      jobs, [&messages](std::size_t i) { return messages.at(i); },
      [&options](std::string_view message) { return ConvertMessage(message, options); },
      [&](std::size_t i, Converted& converted) {
        write(i, converted);
        messages.release(i);
        store.release(i);
      },
      inFlight);
  if (shownCount != 0 && shownCount != written) {
    err << "\rhl7xml convert: " << written << "/" << written;
  }
  if (shownCount != 0) err << '\n';
  documents.flush();
  messages.rethrowFailure();
  if (written == 0) throw InputError("no message in the input");
  return exitCode;
}

}  // namespace hl7xml_cli
