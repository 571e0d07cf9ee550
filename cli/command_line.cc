// The hl7xml command line: subcommands, options, help texts and the mapping of errors to exit
// codes.
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <new>
#include <sstream>
#include <vector>

#include "HL7XML.h"
#include "build_command.h"
#include "convert_command.h"
#include "exit_codes.h"
#include "listen_command.h"
#include "message_build.h"
#include "query_command.h"
#include "queue_command.h"
#include "read_command.h"
#include "send_command.h"
#include "show_command.h"
#include "to_er7_command.h"
#include "validate_command.h"

namespace hl7xml_cli {
namespace {

constexpr unsigned kMaxConvertJobs = 256;  // more threads than this only add memory
// The highest value --retries takes, itself included.
constexpr int kMostRetries = 1000;

// Help text only: it ends the tool's own help and, through Footer, the help of the subcommands.
// The codes returned are the constants used in Guarded and RunCommandLine, so a change of meaning
// there must be repeated here.
constexpr const char* kExitCodes =
    "Exit codes: 0 done; 1 a message not read, a negative answer or no data; 2 bad input or "
    "arguments; 3 a partial conversion or a record that kept less than its message; 4 a "
    "transport error or timeout.";

// Indents only the first line of example; a caller with a second line puts the line break and two
// spaces into the text itself, as build does.
std::string Footer(const std::string& example) {
  return "\nExample:\n  " + example + "\n\n" + kExitCodes + "\n";
}

// Longer waits than a year are no waits a user means; their milliseconds would not fit either.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;

// A number option's check: a finite number above lowest (or from it, when included) up to
// highest. nan, inf and values out of range are refused before the option takes them.
CLI::Validator NumberIn(double lowest, double highest, bool lowestIncluded = true) {
  // The default precision of six digits would show a year's limit as 3.1536e+07; with 15 digits it
  // reads 31536000.
  const auto shown = [](double number) {
    std::ostringstream text;
    text << std::setprecision(15) << number;
    return text.str();
  };
  // One wording for both uses: the error text and the type shown in the help, such as "above 0 to
  // 31536000" when lowest is excluded.
  const std::string range = (lowestIncluded ? "from " : "above ") + shown(lowest) + " to " +
                            shown(highest);
  // CLI11 takes an empty string from a validator as success and other text as the error. The
  // lambda copies the limits and range, because it is called during parsing, long after NumberIn
  // has returned.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        const bool above = lowestIncluded ? number >= lowest : number > lowest;
        // An unmoved end means no number was read, as for an empty text; a character left at end
        // means something follows the number, as in "5s". A nan also fails the comparison with
        // lowest, so it cannot slip between the limits.
        if (end == text.c_str() || *end != '\0' || !std::isfinite(number) || !above ||
            number > highest) {
          return text + ": expected a number " + range;
        }
        return "";
      },
      "NUMBER " + range);
}

// The options that send and query share: how long each step may take, and the legible trace.
void AddPeerOptions(CLI::App* command, double& timeoutSeconds, bool& trace) {
  // CLI11 keeps a reference to the variables and writes them while parsing, so they must outlive
  // the parse. capture_default_str copies the value timeoutSeconds holds at this moment into the
  // help, so a default must be set before this call.
  command->add_option("--timeout", timeoutSeconds, "seconds to wait for each step")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  command->add_flag("--trace", trace, "print every message sent and received on standard error");
}

// TLS to the LIS: asked for by any of these options; plain MLLP without them.
void AddTlsClientOptions(CLI::App* command, TlsClientOptions& tls) {
  // The parser ties none of these options to another: a --tls-cert without --tls-key gets through
  // parsing and reaches the subcommand in tls.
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

// MSH-3 to MSH-6 and MSH-10, set only when asked.
void AddHeaderOptions(CLI::App* command, HeaderOptions& header) {
  command->add_option("--sending-application", header.sendingApplication, "MSH-3");
  command->add_option("--sending-facility", header.sendingFacility, "MSH-4");
  command->add_option("--receiving-application", header.receivingApplication, "MSH-5");
  command->add_option("--receiving-facility", header.receivingFacility, "MSH-6");
  // The word auto is stored as it stands, like any other text; nothing here replaces it with an
  // id.
  command->add_option("--control-id", header.controlId,
                      "MSH-10: auto for a new unique one, or the text");
}

// Runs one subcommand, mapping its errors to exit codes with the message on err.
template <typename Run>
int Guarded(const char* name, std::ostream& err, Run run) {
  // Gives every failure the same form, "hl7xml send: reason", and hands back the code so that a
  // handler can report and return in one step.
  auto fail = [&](const char* what, int code) {
    err << "hl7xml " << name << ": " << what << '\n';
    return code;
  };
  try {
    // The subcommand's own return value is the exit code when nothing is thrown. An exception of a
    // type not handled below leaves Guarded and then app.parse as well, so a new error type thrown
    // by a subcommand needs its handler here.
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
    // Has a text of its own because what() of bad_alloc is left to the standard library and tells
    // a user little.
    return fail("out of memory", kExitRejected);
  }
}

// The edit distance of two names (insertions, deletions, substitutions, swaps of neighbours).
std::size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b, filled row
  // by row from shorter beginnings; the last cell is the answer.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty name the distance is the length: i deletions here, j insertions in the next
  // line.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of dropping a character of a, adding one of b, and replacing one by the
      // other, which costs nothing when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours swapped count as one edit instead of two: "biuld" and "build" are at
      // distance 1, reached from d[1][1] = 0 at i = j = 3. The checks on i and j come first
      // because the test reads two places back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "unknown subcommand biuld; did you mean build?" when the first word names no subcommand of
// app; empty when it does or is an option.
std::string UnknownSubcommand(const CLI::App& app, const std::vector<std::string>& arguments) {
  // With no words, an empty first word or an option first, there is nothing to compare; the parser
  // deals with those.
  if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') return "";
  const std::string& given = arguments[0];
  std::string nearest;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  // An empty filter lists the subcommands defined on app; get_subcommands without an argument
  // would list those already parsed, none at this point. Only app's own are compared, so the words
  // after queue are left to the parser.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == given) return "";
    const std::size_t distance = Distance(given, command->get_name());
    // Strictly less, so among equally near names the one added first is suggested.
    if (distance < best) {
      best = distance;
      nearest = command->get_name();
    }
  }
  std::string text = "unknown subcommand " + given;
  // A name is suggested when it is near enough: up to 2 edits for short words, a third of the
  // length for longer ones. "biuld" has 5 / 3 = 1, so the limit is 2; a word of 12 letters may
  // differ by 4.
  if (best <= std::max<std::size_t>(2, given.size() / 3)) text += "; did you mean " + nearest + "?";
  return text + " (hl7xml --help lists them)";
}

// Help texts wrapped at 100 columns: descriptions and footers by words, option descriptions
// beside their names.
constexpr std::size_t kHelpWidth = 100;

// Every line of text longer than width cut at its last space within width (a word longer than
// width stands alone on its line).
std::string Wrapped(const std::string& text, std::size_t width) {
  // Takes the text line by line, so line breaks already in it stay, a final one included. Lines
  // cut from a long one start at the left without the indent of the first.
  std::string wrapped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', start);
    std::string line =
        text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
    while (line.size() > width) {
      // The search begins at index width, not width - 1, because the space itself is dropped: at
      // width 5, "hello you" has its space at index 5 and "hello" fits exactly.
      std::size_t cut = line.rfind(' ', width);
      // No space within width, or just one at the very start, where a cut would yield an empty
      // line: the cut moves to the next space, and the long word gets a line of its own.
      if (cut == std::string::npos || cut == 0) cut = line.find(' ', 1);
      // Without this, a last word longer than width would never end the loop: npos + 1 is 0, so
      // the erase below would remove nothing.
      if (cut == std::string::npos) break;
      wrapped += line.substr(0, cut) + '\n';
      line.erase(0, cut + 1);
    }
    wrapped += line;
    if (newline == std::string::npos) return wrapped;
    wrapped += '\n';
    start = newline + 1;
  }
}

// Lets CLI11 compose descriptions and footers and then breaks the lines, so its own layout rules
// still apply. The usage of positionals and the list of subcommands are changed in content as
// well.
class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    return Wrapped(CLI::Formatter::make_description(app), kHelpWidth);
  }
  std::string make_footer(const CLI::App* app) const override {
    return Wrapped(CLI::Formatter::make_footer(app), kHelpWidth);
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    // The description stands beside the option's name, so it has the full width less the name
    // column: with a column of 30, 70 characters.
    return Wrapped(CLI::Formatter::make_option_desc(option), kHelpWidth - get_column_width());
  }
  // A positional that names its own form ("[oru|ack|...] [FILE|-]") is shown as that.
  std::string make_option_usage(const CLI::Option* option) const override {
    const std::string form = option->get_type_name();
    // The bar in the type name is the sign that it is a form to show: "FILE|-" becomes "[FILE|-]"
    // when optional, while build's form, which begins with a bracket, stays as it is. A type name
    // without a bar gets CLI11's usual text.
    if (form.find('|') == std::string::npos) return CLI::Formatter::make_option_usage(option);
    return option->get_required() || form.front() == '[' ? form : "[" + form + "]";
  }
  std::string make_subcommand(const CLI::App* command) const override {
    // The first sentence in the list; the whole description is the subcommand's own help.
    std::string summary = command->get_description();
    const std::size_t end = summary.find(". ");
    // Keeps the full stop and drops the rest. A description of one sentence has no ". " and stays
    // whole; a full stop and space inside a first sentence would cut the list entry short.
    if (end != std::string::npos) summary.erase(end + 1);
    std::ostringstream out;
    CLI::detail::format_help(out, command->get_display_name(),
                             Wrapped(summary, kHelpWidth - get_column_width()), get_column_width());
    return out.str();
  }
};

}  // namespace

// Sets up the subcommands, each with an options struct that the parser fills and a callback that
// runs the command, then parses the arguments. The structs are locals of this function, and
// options and callbacks refer to them, so registration, parsing and the run all have to happen
// within this one call. The callback of the subcommand chosen leaves its result in exitCode.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
  CLI::App app{
      "Builds, reads and converts HL7 v2.3.1 messages with the hl7xml library, and "
      "exchanges them with a LIS over MLLP."};
  // Set before the first add_subcommand, because a subcommand takes over its parent's formatter
  // when it is created; one added earlier would keep the plain help.
  app.formatter(std::make_shared<WrappingFormatter>());
  app.set_version_flag("--version", HL7XML_VERSION_STRING);
  // Exactly one: a command line without a subcommand is a parse error and ends with kExitBadInput.
  app.require_subcommand(1);
  app.footer(std::string("\n") + kExitCodes + "\n");
  int exitCode = kExitOk;
  // The subcommand's run, its errors mapped to exit codes.
  auto runs = [&](CLI::App* command, auto run) {
    // The callback runs after the whole line has been parsed, so a bad option stops the tool
    // before the command has done anything. run is copied, since this lambda's parameter is gone
    // by then; exitCode, err and app are still alive and are taken by reference.
    command->callback([&exitCode, &err, &app, command, run] {
      // "queue send" rather than "send" for the subcommands of queue.
      const CLI::App* parent = command->get_parent();
      const std::string name =
          (parent != &app ? parent->get_name() + " " : std::string()) + command->get_name();
      // name is a local that lives until Guarded returns, so the pointer to its text stays good
      // for the error line.
      exitCode = Guarded(name.c_str(), err, run);
    });
  };

  BuildOptions build;
  auto* buildCommand = app.add_subcommand(
      "build",
      "Builds a message from a JSON object: the record's fields under their record names, Items "
      "as an array of objects, and the message's own arguments (messageControlId, "
      "acknowledgmentCode, textMessage, errorCondition, triggerEvent, queryId, sampleId, "
      "startTime, endTime, queryResponseStatus, setId). It takes what read prints: \"type\" "
      "names the message when no subcommand does (and must match it when one does), "
      "\"encoding\" XML builds XML. Texts holding | ^ ~ \\ &, CR or LF are written with HL7 "
      "escape sequences. Writes the MLLP-framed message.");
  // Takes from none to two words into one list. The type name starts with a bracket and holds
  // bars, so WrappingFormatter prints it in the usage line unchanged.
  buildCommand
      ->add_option("arguments", build.arguments,
                   "the message (default: the JSON's \"type\") and the JSON file (- or none: "
                   "standard input)")
      ->expected(0, 2)
      ->type_name("[oru|ack|qry|qck|dsr] [FILE|-]");
  buildCommand->add_flag("--xml", build.xml, "HL7 v2 XML instead of ER7");
  buildCommand->add_option("--in", build.in, "JSON file (default: standard input)");
  buildCommand->add_option("--out", build.out, "message file (default: standard output)");
  buildCommand->add_flag("--unframed", build.unframed, "leave out the MLLP frame");
  buildCommand->add_flag("--raw", build.raw, "texts go into the fields as given, unescaped");
  AddHeaderOptions(buildCommand, build.header);
  // Footer indents the first example only, so the second carries its own line break and indent.
  buildCommand->footer(
      Footer("hl7xml build oru --in result.json --out result.hl7\n  hl7xml read result.hl7 | "
             "hl7xml build -"));
  runs(buildCommand, [&] { return RunBuild(build, out); });

  ReadOptions read;
  auto* readCommand = app.add_subcommand(
      "read",
      "Reads ER7 or XML messages, framed or not, with the library's readers and prints one JSON "
      "object per message: its type and what the readers give for it, which build takes back. "
      "What the record could not keep (items beyond 50, values cut to their field, a DSR off "
      "the line map) is warned on standard error, exit 3. Escape sequences are decoded unless "
      "--raw.");
  // Not required, so the usage line shows it in brackets, as [FILE|-].
  readCommand->add_option("input", read.input, "message file, or - for standard input")->type_name("FILE|-");
  readCommand->add_flag("--raw", read.raw, "keep escape sequences as received");
  readCommand->footer(Footer("hl7xml read result.hl7"));
  runs(readCommand, [&] { return RunRead(read, out, err); });

  ShowOptions show;
  auto* showCommand = app.add_subcommand(
      "show",
      "Shows any ER7 or XML message, of any type and HL7 version, one line per non-empty field, "
      "component and repetition: its path, its name from the definitions of the message's "
      "version, and its value (PID-5.1  Family Name  Doe). Escape sequences are decoded unless "
      "--raw.");
  showCommand->add_option("input", show.input, "message file, or - for standard input")->type_name("FILE|-");
  showCommand->add_option("--path", show.path,
                          "print only this value: PID-5.1, PID-3[2].1 (second repetition), "
                          "OBX[2]-5 (second OBX; without [n] every OBX)");
  showCommand->add_flag("--json", show.json, "the same as JSON");
  showCommand->add_flag("--raw", show.raw, "keep escape sequences as received");
  showCommand->add_option("--dictionary", show.dictionary,
                          "folder holding hl7v2xml.dat and its names (default: the library's "
                          "lookup)");
  showCommand->footer(Footer("hl7xml show result.hl7 --path PID-5.1"));
  runs(showCommand, [&] { return RunShow(show, out, err); });

  ToEr7Options toEr7;
  auto* toEr7Command = app.add_subcommand(
      "to-er7",
      "Encodes any HL7 v2 XML message (the converter's documents and the library's built XML "
      "alike) as ER7 text: every segment, each value at the place its element's name numbers, "
      "repetitions joined, texts escaped. Malformed XML exits 2 with the reason.");
  toEr7Command->add_option("input", toEr7.input, "XML file, or - for standard input")->type_name("FILE|-");
  toEr7Command->add_flag("--framed", toEr7.framed, "write the MLLP frame around the message");
  toEr7Command->footer(Footer("hl7xml to-er7 result.xml"));
  runs(toEr7Command, [&] { return RunToEr7(toEr7, out, err); });

  ValidateOptions validate;
  auto* validateCommand = app.add_subcommand(
      "validate",
      "Checks each ER7 message of the files against its HL7 version (chosen by MSH-12, as "
      "convert chooses its dictionary): required segments and their order and repetitions, "
      "required fields, lengths, repetitions, the formats of NM, SI, DT, TM and date/times, and "
      "the values of HL7 tables; and against a profile of the LIS's own rules. One line per "
      "finding (path, severity, text) and a summary per message. Exit 1 when any message has "
      "an error, 2 for a file or profile that cannot be read or a bad profile.");
  validateCommand->add_option("files", validate.files, "message files, or - for standard input");
  validateCommand->add_option("--profile", validate.profile, "a JSON profile (see the README)");
  validateCommand->add_flag("--json", validate.json, "one JSON report per message");
  validateCommand->footer(Footer("hl7xml validate result.hl7 --profile lis.json"));
  // RunValidate gets no error stream: a failure it throws is printed on err by Guarded, and its
  // findings can go to out alone.
  runs(validateCommand, [&] { return RunValidate(validate, out); });

  ConvertOptions convert;
  auto* convertCommand = app.add_subcommand(
      "convert",
      "Converts ER7 messages to HL7 v2 XML through the library's dictionary-driven converter. "
      "A file of several messages (MLLP frames, batch headers, or one MSH after another) gives "
      "one document per message. Standard output holds only the documents; what the converter "
      "could not keep is printed as warnings on standard error, and a partial conversion exits "
      "3.");
  convertCommand->add_option("input", convert.input, "ER7 file, or - for standard input")->type_name("FILE|-");
  convertCommand->add_option("--dictionary", convert.dictionary,
                             "folder holding hl7v2xml.dat (default: the library's lookup)");
  convertCommand->add_flag("--pretty", convert.pretty, "indent the document");
  convertCommand->add_option("--out-dir", convert.outDir,
                             "write message-0001.xml, ... into this folder");
  // The check covers values the user gives, 1 and 256 included; 0 is refused. Both limits are
  // unsigned because CLI::Range deduces one type from the two. The default is described in words,
  // as no value is captured for the help.
  convertCommand
      ->add_option("--jobs", convert.jobs,
                   "messages converted at once, each on a thread; the output is the same "
                   "(default: the processors available)")
      ->check(CLI::Range(1u, kMaxConvertJobs));
  convertCommand->footer(Footer("hl7xml convert capture.hl7 --pretty"));
  runs(convertCommand, [&] { return RunConvert(convert, out, err); });

  SendOptions send;
  auto* sendCommand = app.add_subcommand(
      "send",
      "Sends each message of the files over MLLP (framing it when needed), waits for its answer "
      "(the first ACK whose MSA-2 is the message's MSH-10; other frames are listed as ignored) "
      "and prints one JSON line per message: the answer's MSA-1, MSA-2, MSA-3, the round-trip "
      "time and the attempts. Delivery is at least once: a resend may reach a LIS that has the "
      "message already. Exit 0 when every answer is AA or CA, 1 when any is not.");
  // Positionals are filled in the order they are added: the first word is the target and the
  // following ones are files. Added the other way round, files would take the target as well.
  sendCommand->add_option("target", send.target, "HOST:PORT of the LIS")->required();
  sendCommand->add_option("files", send.files, "message files (default: standard input)");
  AddPeerOptions(sendCommand, send.timeoutSeconds, send.trace);
  // 0 is allowed and means no resend.
  sendCommand->add_option("--retries", send.retries, "resends after a transport error or timeout")
      ->check(CLI::Range(0, kMostRetries))
      ->capture_default_str();
  AddHeaderOptions(sendCommand, send.header);
  AddTlsClientOptions(sendCommand, send.tls);
  sendCommand->footer(Footer("hl7xml send 127.0.0.1:2575 result.hl7"));
  runs(sendCommand, [&] { return RunSend(send, out, err); });

  QueryOptions query;
  auto* queryCommand = app.add_subcommand(
      "query",
      "The analyzer's query: sends a QRY^Q02 for the sample, reads the QCK^Q02 and the DSR^Q03 "
      "that follow on the same connection, acknowledges the DSR^Q03 (ACK^Q03) and prints its "
      "record as JSON. Exit 1 when the LIS has no data for the sample.");
  queryCommand->add_option("target", query.target, "HOST:PORT of the LIS")->required();
  // An option by its form but required all the same; leaving it out is a parse error, so the
  // command never runs without a sample.
  queryCommand->add_option("--sample", query.sample, "sample id")->required();
  // The format is stated for the user and not checked by the parser, which takes any text here and
  // for --end.
  queryCommand->add_option("--start", query.start, "start of the time range (YYYYMMDDhhmmss)");
  queryCommand->add_option("--end", query.end, "end of the time range (YYYYMMDDhhmmss)");
  queryCommand->add_option("--query-id", query.queryId, "query id")->capture_default_str();
  AddHeaderOptions(queryCommand, query.header);
  AddPeerOptions(queryCommand, query.timeoutSeconds, query.trace);
  AddTlsClientOptions(queryCommand, query.tls);
  queryCommand->add_flag("--raw", query.raw, "keep escape sequences as received");
  queryCommand->footer(Footer("hl7xml query 127.0.0.1:2575 --sample S1"));
  runs(queryCommand, [&] { return RunQuery(query, out, err); });

  ListenOptions listen;
  auto* listenCommand = app.add_subcommand(
      "listen",
      "A LIS simulator: answers ORU^R01 with ACK^R01, QRY^Q02 with QCK^Q02 and a DSR^Q03 from "
      "the worklist (status NF and no DSR^Q03 for an unknown sample), logs a received ACK "
      "without answering, and answers anything else with AR. Answers go to the sender: MSH-3/4 "
      "and MSH-5/6 swapped. Logs one JSON line per event. Binds 127.0.0.1 unless told otherwise; "
      "port 0 picks a free port, printed on standard error. Stops on SIGINT or SIGTERM, after "
      "--count messages answered or --idle seconds.");
  listenCommand->add_option("address", listen.address, "[HOST:]PORT")->required();
  listenCommand->add_option("--worklist", listen.worklist, "JSON file: records keyed by sample id");
  // Up to 1e15 a double holds every whole number exactly, so the comparison with the limits is not
  // blurred by rounding.
  listenCommand->add_option("--count", listen.count, "stop after this many messages answered")
      ->check(NumberIn(0, 1e15));
  // 0 is accepted here, unlike for the timeouts below, whose lowest value is excluded.
  listenCommand->add_option("--idle", listen.idleSeconds, "stop after this many idle seconds")
      ->check(NumberIn(0, kMaxSeconds));
  listenCommand
      ->add_option("--read-timeout", listen.readTimeoutSeconds,
                   "close a connection silent this many seconds")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  // 1 << 30 is 1073741824, a power of two that still fits an int. The default in the help is
  // written by hand, not captured from listen.maxFrame, so the two must be changed together.
  listenCommand
      ->add_option("--max-frame", listen.maxFrame,
                   "close a connection whose frame exceeds this many bytes "
                   "(default 1048576)")
      ->check(NumberIn(1, 1 << 30));
  listenCommand->add_option("--log", listen.logFile, "log file (default: standard output)");
  listenCommand
      ->add_option("--log-max-bytes", listen.logMaxBytes,
                   "bytes the log file may reach; then it is moved to FILE.1 (the one before "
                   "goes) and begun anew")
      ->check(NumberIn(1024, 1e15))
      ->capture_default_str();
  // Counts from the start of the frame, whereas --read-timeout counts silence: a peer that sends
  // one byte now and then is never silent for long, and this limit is the one that applies to it.
  listenCommand
      ->add_option("--frame-timeout", listen.frameTimeoutSeconds,
                   "close a connection whose frame is not complete this many seconds after it "
                   "began")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  // Covers what the other two leave open: a connection that has been opened but has not yet
  // brought one whole frame, whether or not bytes arrive.
  listenCommand
      ->add_option("--first-frame-timeout", listen.firstFrameTimeoutSeconds,
                   "close a connection that has completed no frame this many seconds after it "
                   "opened")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  // The 64 stands in both the help text and the check; a change has to reach both.
  listenCommand
      ->add_option("--peer-connections", listen.peerConnections,
                   "connections one address may hold open at once (of 64 in all)")
      ->check(NumberIn(1, 64))
      ->capture_default_str();
  // One value for each --allow. An option that collects a list would otherwise take the words
  // after it too, and in "listen --allow RANGE 2575" the port would be read as a second range.
  listenCommand
      ->add_option("--allow", listen.allow,
                   "ADDRESS[/BITS]: admit only peers in this range (repeatable; others are "
                   "closed at once and logged)")
      ->allow_extra_args(false);
  listenCommand->add_option("--tls-cert", listen.tlsCertificate,
                            "speak TLS on every connection; PEM file of this side's certificate");
  listenCommand->add_option("--tls-key", listen.tlsKey, "the unencrypted PEM key of --tls-cert");
  listenCommand->add_option("--tls-client-ca", listen.tlsClientCa,
                            "require a client certificate issued by a CA of this PEM file "
                            "(mutual TLS)");
  // Takes one text at a time for the same reason as --allow: the address may follow it on the
  // command line.
  listenCommand
      ->add_option("--allow-subject", listen.allowSubject,
                   "with --tls-client-ca: admit only client certificates whose subject holds "
                   "this text (repeatable)")
      ->allow_extra_args(false);
  // The match is exact, so "aa" or "None" is refused while parsing.
  listenCommand->add_option("--answer", listen.answer, "the acknowledgment code, or none")
      ->check(CLI::IsMember({"AA", "AE", "AR", "none"}))
      ->capture_default_str();
  listenCommand->add_option("--delay", listen.delaySeconds, "seconds to wait before answering")
      ->check(NumberIn(0, kMaxSeconds));
  listenCommand->add_flag("--xml", listen.xml, "answer in HL7 v2 XML");
  listenCommand->add_flag("--log-messages", listen.logMessages,
                          "log each received and sent message's text");
  listenCommand->add_option("--store", listen.store,
                            "SQLite file: each message stored before it is acknowledged");
  // The pointer is kept for the next option, which has to name this one as its opposite.
  auto* validateFlag = listenCommand->add_flag(
      "--validate", listen.validate,
      "validate each message against its HL7 version (and --profile): one with an error is "
      "answered AE naming the first (MSA-3, ERR); the findings are logged and stored");
  // Either flag alone is fine; both together are a parse error, whichever comes first, since they
  // ask for different answers to the same faulty message.
  listenCommand
      ->add_flag("--validate-only-log", listen.validateOnlyLog,
                 "validate each message, log (and store) the findings, answer as without")
      ->excludes(validateFlag);
  listenCommand->add_option("--profile", listen.profile,
                            "JSON profile of the LIS's own rules, for --validate");
  listenCommand->footer(Footer("hl7xml listen 2575 --worklist worklist.json"));
  runs(listenCommand, [&] { return RunListen(listen, out, err); });

  // One struct serves add, send and list, and all three write their database argument to the same
  // field. They do not clash, because require_subcommand(1) below lets one of them run per command
  // line.
  QueueOptions queue;
  auto* queueCommand = app.add_subcommand(
      "queue",
      "A durable outbox in a SQLite file: messages added stay until the LIS has accepted or "
      "rejected them, whether the LIS is down or the tool is killed.");
  queueCommand->require_subcommand(1);
  // Added to queueCommand rather than app, so its parent differs from app and its errors are
  // headed "hl7xml queue add".
  auto* queueAdd = queueCommand->add_subcommand(
      "add",
      "Stores each message of the files (as send reads them) and prints its id once all "
      "are on disk.");
  queueAdd->add_option("database", queue.database, "SQLite file")->required();
  queueAdd->add_option("files", queue.files, "message files (default: standard input)");
  AddHeaderOptions(queueAdd, queue.header);
  queueAdd->footer(Footer("hl7xml queue add outbox.db result.hl7"));
  runs(queueAdd, [&] { return RunQueueAdd(queue, out); });
  auto* queueSend = queueCommand->add_subcommand(
      "send",
      "Delivers the stored messages in order, one at a time: AA/CA accepts, AR/CR rejects and "
      "goes on, AE/CE, no answer or a transport error retries the same message after a growing "
      "pause. Exit 0 when all are accepted, 1 when any was rejected, 4 when a message failed for "
      "--retry-for seconds (it stays pending).");
  queueSend->add_option("database", queue.database, "SQLite file")->required();
  queueSend->add_option("target", queue.target, "HOST:PORT of the LIS")->required();
  // 0 is a valid value, so a run may be told not to go on retrying; --timeout, added below, must
  // be above 0.
  queueSend
      ->add_option("--retry-for", queue.retryForSeconds,
                   "seconds one message is retried before the run gives up")
      ->check(NumberIn(0, kMaxSeconds))
      ->capture_default_str();
  queueSend->add_flag("--wait", queue.waitForLock,
                      "wait while another queue send has the outbox, instead of exit 2");
  AddPeerOptions(queueSend, queue.timeoutSeconds, queue.trace);
  AddTlsClientOptions(queueSend, queue.tls);
  queueSend->footer(Footer("hl7xml queue send outbox.db 127.0.0.1:2575 --retry-for 3600"));
  runs(queueSend, [&] { return RunQueueSend(queue, out, err); });
  auto* queueList = queueCommand->add_subcommand(
      "list",
      "Prints one JSON line per stored message: id, MSH-10, state, attempts, last "
      "answer, times.");
  queueList->add_option("database", queue.database, "SQLite file")->required();
  queueList->footer(Footer("hl7xml queue list outbox.db"));
  runs(queueList, [&] { return RunQueueList(queue, out); });

  // Comes after the registrations, since it compares against the subcommands app has by then, and
  // before the parse, whose own error for a stray word would carry no suggestion.
  if (const std::string unknown = UnknownSubcommand(app, arguments); !unknown.empty()) {
    err << "hl7xml: " << unknown << '\n';
    return kExitBadInput;
  }
  // arguments holds no program name, but the parser skips the first entry as one; without this the
  // subcommand's name would be lost.
  std::vector<const char*> argv{"hl7xml"};
  // The pointers refer to the strings in arguments, which is const and outlives the parse.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    // Parses and then runs the chosen subcommand's callback, so the command's whole work happens
    // inside this call.
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    // Help and version requests arrive as exceptions too: app.exit prints them on out and gives 0.
    // For real errors it prints on err and gives one of CLI11's own codes, which are all turned
    // into kExitBadInput so that they do not mix with the tool's documented codes.
    return app.exit(error, out, err) == 0 ? kExitOk : kExitBadInput;
  }
  // The value Guarded stored from the callback, either the command's own result or the code of its
  // error.
  return exitCode;
}

}  // namespace hl7xml_cli
