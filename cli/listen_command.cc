// hl7xml listen: options to server settings, the worklist loaded, the server run.
#include "listen_command.h"

#include <memory>
#include <optional>

#include "HL7XML.h"
#include "exit_codes.h"
#include "files.h"
#include "hl7_received_store.h"
#include "hl7_validate.h"
#include "lis_server.h"
#include "message_build.h"
#include "validate_command.h"

namespace hl7xml_cli {
namespace {

std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// A message the converter must turn into XML for --xml to work.
std::string SampleAck() {
  CHL7XML hl7;
  return TakenBuffer(hl7, hl7.ACKmsgHL7("R01", const_cast<char*>("1"), const_cast<char*>("AA"),
                                        const_cast<char*>(""), 0));
}

// Any name other than these three gives kNone rather than an error.
Answering::Code AnswerCode(const std::string& name) {
  if (name == "AA") return Answering::kAccept;
  if (name == "AE") return Answering::kError;
  if (name == "AR") return Answering::kReject;
  return Answering::kNone;
}

// [HOST:]PORT: a port alone binds 127.0.0.1.
void SetAddress(const std::string& address, ServerOptions& settings) {
  std::string error;
  // Without a colon only the port is set, and the host keeps the default of ServerOptions.
  if (address.find(':') == std::string::npos) {
    if (!hl7::link::ParsePort(address, 0, &error)) throw InputError(error);
    settings.port = address;
    return;
  }
  const std::optional<hl7::link::Endpoint> endpoint = hl7::link::Endpoint::parse(address, &error, 0);
  if (!endpoint) throw InputError(error);
  settings.host = endpoint->host;
  settings.port = std::to_string(endpoint->port);
}

// The server's TLS context and the subjects it admits, when the options ask for TLS.
void SetTls(const ListenOptions& options, ServerOptions& settings) {
  // Either option alone asks for TLS, so a lone certificate or key ends in a context or an
  // InputError, not in a plain-text server.
  const bool tls = !options.tlsCertificate.empty() || !options.tlsKey.empty();
  if (!tls && !options.tlsClientCa.empty()) throw InputError("--tls-client-ca needs --tls-cert");
  if (options.tlsClientCa.empty() && !options.allowSubject.empty()) {
    throw InputError("--allow-subject needs --tls-client-ca (mutual TLS)");
  }
  for (const std::string& text : options.allowSubject) {
    std::string error;
    if (!settings.subjects.add(text, &error)) throw InputError("--allow-subject: " + error);
  }
  // The checks above chain: subjects need a client CA, and a client CA needs TLS. Returning here
  // therefore means that neither was given.
  if (!tls) return;
  hl7::link::TlsServerSettings server;
  server.certificateFile = options.tlsCertificate;
  server.keyFile = options.tlsKey;
  if (!options.tlsClientCa.empty()) server.clientCaFiles = {options.tlsClientCa};
  std::string error;
  settings.tls = hl7::link::TlsContext::forServer(server, &error);
  if (settings.tls == nullptr) throw InputError(error);
}

Answering::Validation ValidationOf(const ListenOptions& options) {
  // The order decides: with both options set, --validate wins. A profile with neither is refused,
  // since nothing would use it.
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
  for (const hl7::Finding& finding : hl7::validate(SampleAck()).findings) {
    // Other findings about the sample are ignored; only missing rules stop the start.
    if (finding.rule == "rules-missing") throw InputError("--validate: " + finding.text);
  }
}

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
  // A trial conversion: an empty result for the sample shows at the start that XML cannot be
  // produced.
  if (options.xml && AsXml(SampleAck(), "").empty()) {
    throw InputError("--xml: the converter finds no hl7v2xml.dat (see HL7XML_DICTIONARY_DIR)");
  }
  // Zero or less keeps the default limit of ServerOptions.
  if (options.maxFrame > 0) settings.maxFrame = options.maxFrame;
  // With no file the worklist stays empty, and Respond answers a query on an empty worklist with
  // status NF.
  if (!options.worklist.empty()) {
    settings.worklist = WorklistFromJson(ParseJson(ReadInput(options.worklist), options.worklist));
  }
  return settings;
}

}  // namespace

int RunListen(const ListenOptions& options, std::ostream& out, std::ostream& err) {
  ServerOptions settings = SettingsOf(options);
  // Copied now because settings is moved into the server before the listening line is written.
  const std::string host = settings.host;
  std::unique_ptr<LogFile> log = options.logFile.empty()
                                     ? std::make_unique<LogFile>(out)
                                     : std::make_unique<LogFile>(options.logFile, options.logMaxBytes);
  const std::optional<hl7::Profile> profile = ReadProfile(options.profile);
  // The pointer refers to the local optional, which has to stay in place while the server runs;
  // null means no profile.
  settings.answering.profile = profile ? &*profile : nullptr;
  // Owned here and lent to the server as a plain pointer. Being declared before the server, it is
  // destroyed after it.
  std::unique_ptr<hl7::link::ReceivedStore> store;
  if (!options.store.empty()) {
    std::string error;
    store = hl7::link::ReceivedStore::open(options.store, &error);
    if (store == nullptr) throw InputError(error);
    settings.answering.store = store.get();
  }
  boost::asio::io_context io;
  try {
    LisServer server(io, std::move(settings), *log);
    // The port is asked of the server, not taken from the settings, so the line names the one the
    // server reports.
    const hl7::link::Endpoint bound{host, server.port()};
    // std::endl flushes, so a process waiting for this line sees it before run blocks.
    err << "hl7xml listen: listening on " << bound.toString() << std::endl;
    server.start();
    // Blocks until the context has no work left or is stopped, so start has to give it work first.
    io.run();
  } catch (const TransportError& error) {
    // Only transport failures become an exit code here; an InputError goes on to the caller.
    err << "hl7xml listen: " << error.what() << '\n';
    return kExitTransport;
  }
  return kExitOk;
}

}  // namespace hl7xml_cli
