// hl7xml convert: each message through hl7::convertER7 without the element echo, with its
// report of what could not be kept.
#include "convert_command.h"

#include <filesystem>

#include "exit_codes.h"
#include "files.h"
#include "hl7/conversion.h"
#include "message_split.h"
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

}  // namespace

int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  CheckOptions(options);
  const auto messages = SplitMessages(ReadInput(options.input));
  if (messages.empty()) throw InputError("no message in the input");
  const bool progress = messages.size() >= kProgressFrom && StandardErrorIsTerminal();
  hl7::ConversionReport report;
  hl7::ConversionOptions conversion;
  conversion.echo = false;
  conversion.dictionaryDirectory = options.dictionary;
  conversion.report = &report;
  int exitCode = kExitOk;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string where = "message " + std::to_string(i + 1);
    std::string xml;
    if (hl7::convertER7(messages[i], xml, conversion) != 0) {
      err << "hl7xml convert: " << where << ": not converted";
      for (const std::string& warning : report.warnings) err << ": " << warning;
      err << '\n';
      exitCode = kExitRejected;
      continue;
    }
    if (!report.complete()) {
      for (const std::string& warning : report.warnings) {
        err << "hl7xml convert: " << where << ": " << warning << '\n';
      }
      err << "hl7xml convert: " << where << ": " << SkippedSummary(report) << '\n';
      if (exitCode == kExitOk) exitCode = kExitPartial;
    }
    const std::string document = options.pretty ? IndentXml(xml) : xml + "\n";
    if (options.outDir.empty()) {
      WriteOutput("", document, out);
    } else {
      WriteOutput((std::filesystem::path(options.outDir) / DocumentFileName(i + 1)).string(),
                  document, out);
    }
    if (progress && ((i + 1) % kProgressEvery == 0 || i + 1 == messages.size())) {
      err << "\rhl7xml convert: " << (i + 1) << "/" << messages.size()
          << (i + 1 == messages.size() ? "\n" : "") << std::flush;
    }
  }
  return exitCode;
}

}  // namespace hl7xml_cli
