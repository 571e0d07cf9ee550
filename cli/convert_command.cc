// hl7xml convert: each message through hl7::convertER7 without the element echo, with its
// report of what could not be kept; the messages on several threads, written in input order.
#include "convert_command.h"

#include <filesystem>
#include <new>
#include <thread>

#include "exit_codes.h"
#include "files.h"
#include "hl7/conversion.h"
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

Converted ConvertMessage(const std::string& message, const ConvertOptions& options) {
  Converted converted;
  hl7::ConversionOptions conversion;
  conversion.echo = false;
  conversion.dictionaryDirectory = options.dictionary;
  conversion.report = &converted.report;
  std::string xml;
  converted.converted = hl7::convertER7(message, xml, conversion) == 0;
  if (converted.converted) converted.document = options.pretty ? IndentXml(xml) : xml + "\n";
  return converted;
}

}  // namespace

int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  CheckOptions(options);
  const std::string input = ReadInput(options.input);
  // The messages are cut on a thread of their own while the first ones convert.
  ItemFeed<std::string> messages;
  std::thread cutter([&] {
    try {
      const bool cut = ForEachMessage(
          input, [&messages](std::string&& message) { messages.add(std::move(message)); });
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
  const auto write = [&](std::size_t i, Converted& converted) {
    ++written;
    const std::string where = "message " + std::to_string(i + 1);
    if (!converted.converted) {
      err << "hl7xml convert: " << where << ": not converted";
      for (const std::string& warning : converted.report.warnings) err << ": " << warning;
      err << '\n';
      exitCode = kExitRejected;
      return;
    }
    const hl7::ConversionReport& report = converted.report;
    // A note (the generic root, control bytes written as escapes) is said without a loss.
    for (const std::string& warning : report.warnings) {
      err << "hl7xml convert: " << where << ": " << warning << '\n';
    }
    if (!report.complete()) {
      err << "hl7xml convert: " << where << ": " << SkippedSummary(report) << '\n';
      if (exitCode == kExitOk) exitCode = kExitPartial;
    }
    if (options.outDir.empty()) {
      WriteOutput("", converted.document, out);
    } else {
      WriteOutput((std::filesystem::path(options.outDir) / DocumentFileName(i + 1)).string(),
                  converted.document, out);
    }
    if (progress && ((i + 1) % kProgressEvery == 0 || i + 1 == messages.total())) {
      err << "\rhl7xml convert: " << (i + 1) << "/" << messages.total()
          << (i + 1 == messages.total() ? "\n" : "") << std::flush;
    }
  };
  RunInOrder<std::string, Converted>(
      options.jobs > 0 ? options.jobs : AvailableCores(),
      [&messages](std::size_t i) { return messages.at(i); },
      [&options](const std::string& message) { return ConvertMessage(message, options); }, write);
  messages.rethrowFailure();
  if (written == 0) throw InputError("no message in the input");
  return exitCode;
}

}  // namespace hl7xml_cli
