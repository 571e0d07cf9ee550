// What a subcommand's file needs to join the command line: the subcommands it joins, the option
// kinds several subcommands share, and the help's footer.
#ifndef HL7XML_CLI_COMMANDS_SUBCOMMAND_H_
#define HL7XML_CLI_COMMANDS_SUBCOMMAND_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "messages/header_options.h"
#include "mllp/tls.h"

namespace hl7xml_cli {

// The subcommands of one command line while they are declared and parsed, and the exit code of
// the one that ran. Each subcommand's file adds itself with its options and its run.
class Subcommands {
 public:
  Subcommands(CLI::App& app, std::ostream& out, std::ostream& err);

  CLI::App& app() const { return app_; }
  std::ostream& out() const { return out_; }
  std::ostream& err() const { return err_; }

  // Options that live as long as the command line, for a subcommand's options to fill.
  template <typename Options>
  Options& hold() {
    auto options = std::make_shared<Options>();
    held_.push_back(options);
    return *options;
  }

  // command runs run once parsed; its errors become exit codes, "hl7xml NAME: what" on err.
  void runs(CLI::App* command, std::function<int()> run);

  int exitCode() const { return exitCode_; }

 private:
  CLI::App& app_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::shared_ptr<void>> held_;
  int exitCode_ = kExitOk;
};

// The exit codes as every help text ends with them.
extern const char* const kExitCodesHelp;

// A subcommand's help footer: its example, then the exit codes.
std::string Footer(const std::string& example);

// Longer waits than a year are no waits a user means; their milliseconds would not fit either.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;

// A number option's check: a finite number above lowest (or from it, when included) up to
// highest. nan, inf and values out of range are refused before the option takes them.
CLI::Validator NumberIn(double lowest, double highest, bool lowestIncluded = true);

// The options that send, query and queue send share: how long each step may take, and the
// legible trace.
void AddPeerOptions(CLI::App* command, double& timeoutSeconds, bool& trace);

// TLS to the LIS: asked for by any of these options; plain MLLP without them.
void AddTlsClientOptions(CLI::App* command, TlsClientOptions& tls);

// MSH-3 to MSH-6 and MSH-10, set only when asked.
void AddHeaderOptions(CLI::App* command, HeaderOptions& header);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_SUBCOMMAND_H_
