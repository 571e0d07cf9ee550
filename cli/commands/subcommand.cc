// The parts the subcommands share: their runs guarded, their common options, their footers.
#include "commands/subcommand.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <new>
#include <sstream>

#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

// Runs one subcommand, mapping its errors to exit codes with the message on err.
int Guarded(const std::string& name, std::ostream& err, const std::function<int()>& run) {
  // Prints the reason and hands back the code, so that each handler below is a single return.
  auto fail = [&](const char* what, int code) {
    err << "hl7xml " << name << ": " << what << '\n';
    return code;
  };
  // Only these types become exit codes; an exception of another type leaves through the parse call
  // that started the run.
  try {
    return run();
  } catch (const InputError& error) {
    return fail(error.what(), kExitBadInput);
  } catch (const RejectedError& error) {
    return fail(error.what(), kExitRejected);
  } catch (const TransportError& error) {
    return fail(error.what(), kExitTransport);
  } catch (const StoreError& error) {
    return fail(error.what(), kExitBadInput);
  } catch (const std::bad_alloc&) {
    return fail("out of memory", kExitRejected);
  }
}

}  // namespace

// Keeps references only, so the app and both streams must outlive this object.
Subcommands::Subcommands(CLI::App& app, std::ostream& out, std::ostream& err)
    : app_(app), out_(out), err_(err) {}

// The callback runs while the app parses its arguments and holds this object's address, so the
// object must stay in place until parsing ends. The result is not returned but left in exitCode_,
// to be read afterwards.
void Subcommands::runs(CLI::App* command, std::function<int()> run) {
  command->callback([this, command, run = std::move(run)] {
    // "queue send" rather than "send" for the subcommands of queue.
    const CLI::App* parent = command->get_parent();
    // A direct child of the app is named by itself; a deeper one gets its parent's name and a
    // space in front.
    const std::string name =
        (parent != &app_ ? parent->get_name() + " " : std::string()) + command->get_name();
    exitCode_ = Guarded(name, err_, run);
  });
}

const char* const kExitCodesHelp =
    "Exit codes: 0 done; 1 a message not read, a negative answer or no data; 2 bad input or "
    "arguments; 3 a partial conversion or a record that kept less than its message; 4 a "
    "transport error or timeout.";

std::string Footer(const std::string& example) {
  return "\nExample:\n  " + example + "\n\n" + kExitCodesHelp + "\n";
}

// The check returns an empty string to accept a text and a message to refuse it, as CLI11 expects.
// It captures copies because it is called long after this function has returned.
CLI::Validator NumberIn(double lowest, double highest, bool lowestIncluded) {
  const auto shown = [](double number) {
    std::ostringstream text;
    // The default precision of 6 would show 31536000, the seconds of a year, as 3.1536e+07.
    text << std::setprecision(15) << number;
    return text.str();
  };
  const std::string range =
      (lowestIncluded ? "from " : "above ") + shown(lowest) + " to " + shown(highest);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        // With bounds above 0, the text 0 is refused and 0.5 is taken; the highest value itself is
        // always allowed.
        const bool above = lowestIncluded ? number >= lowest : number > lowest;
        // The whole text must be a number: strtod stops at the s of 10s, and at the very start of
        // abc. It also reads nan and inf as numbers, hence the test for finite.
        if (end == text.c_str() || *end != '\0' || !std::isfinite(number) || !above ||
            number > highest) {
          return text + ": expected a number " + range;
        }
        return "";
      },
      "NUMBER " + range);
}

void AddPeerOptions(CLI::App* command, double& timeoutSeconds, bool& trace) {
  // Zero is left out, so a timeout must be positive. The default shown in the help is the value
  // timeoutSeconds holds at this call.
  command->add_option("--timeout", timeoutSeconds, "seconds to wait for each step")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  command->add_flag("--trace", trace, "print every message sent and received on standard error");
}

void AddTlsClientOptions(CLI::App* command, TlsClientOptions& tls) {
  // The options write straight into tls, which must therefore live until parsing is done.
  command->add_option("--tls-ca", tls.caFile,
                      "speak TLS; PEM file of the CAs that may issue the LIS's certificate "
                      "(default: those the system trusts)");
  command->add_option("--tls-cert", tls.certificateFile,
                      "speak TLS; PEM file of this side's certificate, for mutual TLS");
  command->add_option("--tls-key", tls.keyFile, "the unencrypted PEM key of --tls-cert");
  command->add_option("--tls-server-name", tls.serverName,
                      "speak TLS; the name the LIS's certificate must carry (default: HOST)");
  command->add_flag("--tls-insecure", tls.insecure,
                    "speak TLS without checking the LIS's certificate (tests only; warned on "
                    "every connection)");
}

void AddHeaderOptions(CLI::App* command, HeaderOptions& header) {
  command->add_option("--sending-application", header.sendingApplication, "MSH-3");
  command->add_option("--sending-facility", header.sendingFacility, "MSH-4");
  command->add_option("--receiving-application", header.receivingApplication, "MSH-5");
  command->add_option("--receiving-facility", header.receivingFacility, "MSH-6");
  command->add_option("--control-id", header.controlId,
                      "MSH-10: auto for a new unique one, or the text");
}

}  // namespace hl7xml_cli
