// hl7xml listen: options to server settings, the worklist loaded, the server run.
#include "commands/listen.h"

#include <memory>
#include <optional>

#include "HL7XML.h"
#include "commands/subcommand.h"
#include "commands/validate.h"
#include "exit_codes.h"
#include "hl7_received_store.h"
#include "hl7_validate.h"
#include "io/files.h"
#include "lis/server.h"
#include "messages/message_build.h"

namespace hl7xml_cli {
namespace {

// Runs a LIS server from command line options. AddListenCommand binds the options and registers a
// callback to RunListen, which first has SettingsOf turn them into ServerOptions. The helpers it
// calls check addresses, TLS files, validation rules and the XML converter, and throw InputError,
// so a mistake there ends the command before the log is opened or a port is bound. RunListen then
// creates the log, profile and store, which the server uses by reference or raw pointer and which
// must therefore outlive it, and runs the event loop until it has no more work.
std::chrono::milliseconds Milliseconds(double seconds) {
  // The cast drops fractions of a millisecond: 0.25 becomes 250, 0.0004 becomes 0.
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// A message the converter must turn into XML for --xml to work.
std::string SampleAck() {
  CHL7XML hl7;
  // The casts only satisfy the parameter types; the texts are literals, so the callee must not
  // write to them.
  return TakenBuffer(hl7, hl7.ACKmsgHL7("R01", const_cast<char*>("1"), const_cast<char*>("AA"),
                                        const_cast<char*>(""), 0));
}

// Any name other than these three, in exactly this case, means no acknowledgment. The command line
// admits only "none" besides them, but a caller that fills ListenOptions itself gets no such
// check.
Answering::Code AnswerCode(const std::string& name) {
  if (name == "AA") return Answering::kAccept;
  if (name == "AE") return Answering::kError;
  if (name == "AR") return Answering::kReject;
  return Answering::kNone;
}

// [HOST:]PORT: a port alone binds 127.0.0.1.
void SetAddress(const std::string& address, ServerOptions& settings) {
  std::string error;
  if (address.find(':') == std::string::npos) {
    if (!hl7::link::ParsePort(address, 0, &error)) throw InputError(error);
    settings.port = address;
    return;
  }
  const std::optional<hl7::link::Endpoint> endpoint =
      hl7::link::Endpoint::parse(address, &error, 0);
  if (!endpoint) throw InputError(error);
  settings.host = endpoint->host;
  settings.port = std::to_string(endpoint->port);
}

// The server's TLS context and the subjects it admits, when the options ask for TLS.
void SetTls(const ListenOptions& options, ServerOptions& settings) {
  // Either file alone turns TLS on, so a certificate without its key goes on to forServer rather
  // than being ignored and leaving the server on plain connections.
  const bool tls = !options.tlsCertificate.empty() || !options.tlsKey.empty();
  if (!tls && !options.tlsClientCa.empty()) throw InputError("--tls-client-ca needs --tls-cert");
  // Together with the check above this forms a chain: subjects need a client CA, and a client CA
  // needs TLS. An admission rule can therefore not be given and then silently have no effect.
  if (options.tlsClientCa.empty() && !options.allowSubject.empty()) {
    throw InputError("--allow-subject needs --tls-client-ca (mutual TLS)");
  }
  for (const std::string& text : options.allowSubject) {
    std::string error;
    if (!settings.subjects.add(text, &error)) throw InputError("--allow-subject: " + error);
  }
  if (!tls) return;
  hl7::link::TlsServerSettings server;
  server.certificateFile = options.tlsCertificate;
  server.keyFile = options.tlsKey;
  if (!options.tlsClientCa.empty()) server.clientCaFiles = {options.tlsClientCa};
  std::string error;
  // A null context carries its reason in error; going on with it would look the same as TLS not
  // being asked for.
  settings.tls = hl7::link::TlsContext::forServer(server, &error);
  if (settings.tls == nullptr) throw InputError(error);
}

Answering::Validation ValidationOf(const ListenOptions& options) {
  // Answering with errors wins when both flags are set. The command line excludes that pair, so
  // the order matters only to callers that fill the options themselves.
  if (options.validate) return Answering::kAnswerErrors;
  if (options.validateOnlyLog) return Answering::kLogFindings;
  if (!options.profile.empty()) {
    throw InputError("--profile: needs --validate or --validate-only-log");
  }
  return Answering::kNotValidated;
}

// The rules are read before the first message, which would otherwise wait for them, and a
// missing rules file is told at the start rather than in every answer.
void CheckRules() {
  // The sample serves only to make the validator load its rules; other findings about it are
  // ignored.
  for (const hl7::Finding& finding : hl7::validate(SampleAck()).findings) {
    if (finding.rule == "rules-missing") throw InputError("--validate: " + finding.text);
  }
}

// Throws InputError at the first option that cannot be used. The two probes with SampleAck run
// only when validation or XML answers are asked for, so a plain listener needs neither the rules
// nor the dictionary.
ServerOptions SettingsOf(const ListenOptions& options) {
  ServerOptions settings;
  SetAddress(options.address, settings);
  settings.count = options.count;
  settings.idle = Milliseconds(options.idleSeconds);
  settings.readTimeout = Milliseconds(options.readTimeoutSeconds);
  settings.frameTimeout = Milliseconds(options.frameTimeoutSeconds);
  settings.firstFrameTimeout = Milliseconds(options.firstFrameTimeoutSeconds);
  settings.maxPeerConnections = options.peerConnections;
  for (const std::string& rule : options.allow) {
    std::string error;
    if (!settings.allowed.add(rule, &error)) throw InputError("--allow: " + error);
  }
  SetTls(options, settings);
  settings.delay = Milliseconds(options.delaySeconds);
  settings.answering.code = AnswerCode(options.answer);
  settings.answering.xml = options.xml;
  settings.answering.logMessages = options.logMessages;
  settings.answering.recordWritten = true;
  settings.answering.validation = ValidationOf(options);
  if (settings.answering.validation != Answering::kNotValidated) CheckRules();
  // An empty result for a message known to be convertible means the dictionary is missing; found
  // here, it stops the start instead of spoiling each answer.
  if (options.xml && AsXml(SampleAck(), "").empty()) {
    throw InputError("--xml: the converter finds no hl7v2xml.dat (see HL7XML_DICTIONARY_DIR)");
  }
  // Zero keeps the limit that ServerOptions sets itself.
  if (options.maxFrame > 0) settings.maxFrame = options.maxFrame;
  if (!options.worklist.empty()) {
    // The worklist is read once, here; later edits to the file take effect after a restart.
    settings.worklist = WorklistFromJson(ParseJson(ReadInput(options.worklist), options.worklist));
  }
  return settings;
}

}  // namespace

int RunListen(const ListenOptions& options, std::ostream& out, std::ostream& err) {
  ServerOptions settings = SettingsOf(options);
  // Copied now because settings is moved into the server before the address is printed.
  const std::string host = settings.host;
  // The size limit applies only to a named log file; a log on out is not given one.
  std::unique_ptr<LogFile> log =
      options.logFile.empty() ? std::make_unique<LogFile>(out)
                              : std::make_unique<LogFile>(options.logFile, options.logMaxBytes);
  const std::optional<hl7::Profile> profile = ReadProfile(options.profile);
  // Points into the local optional above, which must stay in place and unchanged while the server
  // runs.
  settings.answering.profile = profile ? &*profile : nullptr;
  std::unique_ptr<hl7::link::ReceivedStore> store;
  if (!options.store.empty()) {
    std::string error;
    store = hl7::link::ReceivedStore::open(options.store, &error);
    if (store == nullptr) throw InputError(error);
    // The settings get a plain pointer; ownership stays with store, declared outside the try block
    // so that it is destroyed after the server.
    settings.answering.store = store.get();
  }
  // Declared before the server, which is built on it and has to be destroyed first.
  boost::asio::io_context io;
  // Only transport failures become an exit code here; other exceptions pass on to the caller.
  try {
    LisServer server(io, std::move(settings), *log);
    // The port is asked of the server, not taken from the options: with port 0 the options hold
    // "0", while this gives the one actually bound.
    const hl7::link::Endpoint bound{host, server.port()};
    // endl flushes, so a script waiting for this line on a pipe or file sees it before the loop
    // blocks.
    err << "hl7xml listen: listening on " << bound.toString() << std::endl;
    server.start();
    // Blocks this thread, which runs the server's handlers, until the loop is stopped or runs out
    // of work.
    io.run();
  } catch (const TransportError& error) {
    err << "hl7xml listen: " << error.what() << '\n';
    return kExitTransport;
  }
  return kExitOk;
}

void AddListenCommand(Subcommands& commands) {
  // Held by commands, since the bindings and the callback below use it after this function
  // returns.
  ListenOptions& listen = commands.hold<ListenOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "listen",
      "A LIS simulator: answers ORU^R01 with ACK^R01, QRY^Q02 with QCK^Q02 and a DSR^Q03 from "
      "the worklist (status NF and no DSR^Q03 for an unknown sample), logs a received ACK "
      "without answering, and answers anything else with AR. Answers go to the sender: MSH-3/4 "
      "and MSH-5/6 swapped. Logs one JSON line per event. Binds 127.0.0.1 unless told otherwise; "
      "port 0 picks a free port, printed on standard error. Stops on SIGINT or SIGTERM, after "
      "--count messages answered or --idle seconds.");
  command->add_option("address", listen.address, "[HOST:]PORT")->required();
  command->add_option("--worklist", listen.worklist, "JSON file: records keyed by sample id");
  command->add_option("--count", listen.count, "stop after this many messages answered")
      ->check(NumberIn(0, 1e15));
  command->add_option("--idle", listen.idleSeconds, "stop after this many idle seconds")
      ->check(NumberIn(0, kMaxSeconds));
  command
      ->add_option("--read-timeout", listen.readTimeoutSeconds,
                   "close a connection silent this many seconds")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  // The default is typed into the help text instead of captured, so it has to be changed by hand
  // together with the server's own limit.
  command
      ->add_option("--max-frame", listen.maxFrame,
                   "close a connection whose frame exceeds this many bytes "
                   "(default 1048576)")
      ->check(NumberIn(1, 1 << 30));
  command->add_option("--log", listen.logFile, "log file (default: standard output)");
  command
      ->add_option("--log-max-bytes", listen.logMaxBytes,
                   "bytes the log file may reach; then it is moved to FILE.1 (the one before "
                   "goes) and begun anew")
      ->check(NumberIn(1024, 1e15))
      ->capture_default_str();
  command
      ->add_option("--frame-timeout", listen.frameTimeoutSeconds,
                   "close a connection whose frame is not complete this many seconds after it "
                   "began")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  command
      ->add_option("--first-frame-timeout", listen.firstFrameTimeoutSeconds,
                   "close a connection that has completed no frame this many seconds after it "
                   "opened")
      ->check(NumberIn(0, kMaxSeconds, false))
      ->capture_default_str();
  // The total of 64 appears in both the text and the range check; change them together.
  command
      ->add_option("--peer-connections", listen.peerConnections,
                   "connections one address may hold open at once (of 64 in all)")
      ->check(NumberIn(1, 64))
      ->capture_default_str();
  command
      ->add_option("--allow", listen.allow,
                   "ADDRESS[/BITS]: admit only peers in this range (repeatable; others are "
                   "closed at once and logged)")
      ->allow_extra_args(false);
  command->add_option("--tls-cert", listen.tlsCertificate,
                      "speak TLS on every connection; PEM file of this side's certificate");
  command->add_option("--tls-key", listen.tlsKey, "the unencrypted PEM key of --tls-cert");
  command->add_option("--tls-client-ca", listen.tlsClientCa,
                      "require a client certificate issued by a CA of this PEM file "
                      "(mutual TLS)");
  // One value per flag here too, so that a following address is not read as another subject. That
  // --tls-client-ca is present is checked in SetTls, not by the parser.
  command
      ->add_option("--allow-subject", listen.allowSubject,
                   "with --tls-client-ca: admit only client certificates whose subject holds "
                   "this text (repeatable)")
      ->allow_extra_args(false);
  // AnswerCode relies on this list: it turns an unknown name into no answer instead of an error.
  command->add_option("--answer", listen.answer, "the acknowledgment code, or none")
      ->check(CLI::IsMember({"AA", "AE", "AR", "none"}))
      ->capture_default_str();
  command->add_option("--delay", listen.delaySeconds, "seconds to wait before answering")
      ->check(NumberIn(0, kMaxSeconds));
  command->add_flag("--xml", listen.xml, "answer in HL7 v2 XML");
  command->add_flag("--log-messages", listen.logMessages,
                    "log each received and sent message's text");
  command->add_option("--store", listen.store,
                      "SQLite file: each message stored before it is acknowledged");
  // The option is kept so that --validate-only-log can exclude it; giving both is a usage error.
  CLI::Option* validate = command->add_flag(
      "--validate", listen.validate,
      "validate each message against its HL7 version (and --profile): one with an error is "
      "answered AE naming the first (MSA-3, ERR); the findings are logged and stored");
  command
      ->add_flag("--validate-only-log", listen.validateOnlyLog,
                 "validate each message, log (and store) the findings, answer as without")
      ->excludes(validate);
  // Either validation flag satisfies this option, so ValidationOf checks for one of them instead
  // of the parser requiring a particular flag.
  command->add_option("--profile", listen.profile,
                      "JSON profile of the LIS's own rules, for --validate");
  command->footer(Footer("hl7xml listen 2575 --worklist worklist.json"));
  // The callback holds references to the options and both streams, so all three must still exist
  // when it runs.
  commands.runs(command, [&listen, &out = commands.out(), &err = commands.err()] {
    return RunListen(listen, out, err);
  });
}

}  // namespace hl7xml_cli
