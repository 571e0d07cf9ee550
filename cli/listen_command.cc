// hl7xml listen: options to server settings, the worklist loaded, the server run.
#include "listen_command.h"

#include <fstream>
#include <memory>

#include "HL7XML.h"
#include "exit_codes.h"
#include "files.h"
#include "link/received_store.h"
#include "lis_server.h"
#include "message_build.h"
#include "mllp_client.h"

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

Answering::Code AnswerCode(const std::string& name) {
  if (name == "AA") return Answering::kAccept;
  if (name == "AE") return Answering::kError;
  if (name == "AR") return Answering::kReject;
  return Answering::kNone;
}

ServerOptions SettingsOf(const ListenOptions& options) {
  ServerOptions settings;
  const std::size_t colon = options.address.rfind(':');
  if (colon != std::string::npos) {
    settings.host = options.address.substr(0, colon);
    settings.port = options.address.substr(colon + 1);
  } else {
    settings.port = options.address;
  }
  if (settings.host.empty() || settings.port.empty()) {
    throw InputError(options.address + ": expected [HOST:]PORT");
  }
  CheckPort(settings.port, 0);
  settings.count = options.count;
  settings.idle = Milliseconds(options.idleSeconds);
  settings.readTimeout = Milliseconds(options.readTimeoutSeconds);
  settings.frameTimeout = Milliseconds(options.frameTimeoutSeconds);
  settings.delay = Milliseconds(options.delaySeconds);
  settings.answering.code = AnswerCode(options.answer);
  settings.answering.xml = options.xml;
  settings.answering.logMessages = options.logMessages;
  if (options.xml && AsXml(SampleAck(), "").empty()) {
    throw InputError("--xml: the converter finds no hl7v2xml.dat (see HL7XML_DICTIONARY_DIR)");
  }
  if (options.maxFrame > 0) settings.maxFrame = options.maxFrame;
  if (!options.worklist.empty()) {
    settings.worklist = WorklistFromJson(ParseJson(ReadInput(options.worklist), options.worklist));
  }
  return settings;
}

}  // namespace

int RunListen(const ListenOptions& options, std::ostream& out, std::ostream& err) {
  ServerOptions settings = SettingsOf(options);
  const std::string host = settings.host;
  std::ofstream logFile;
  if (!options.logFile.empty()) {
    logFile.open(options.logFile, std::ios::binary | std::ios::trunc);
    if (!logFile) throw InputError(options.logFile + ": cannot be written");
  }
  std::unique_ptr<hl7::link::ReceivedStore> store;
  if (!options.store.empty()) {
    std::string error;
    store = hl7::link::ReceivedStore::open(options.store, &error);
    if (store == nullptr) throw InputError(error);
    settings.answering.store = store.get();
  }
  boost::asio::io_context io;
  try {
    LisServer server(io, std::move(settings), options.logFile.empty() ? out : logFile);
    err << "hl7xml listen: listening on " << host << ":" << server.port() << std::endl;
    server.start();
    io.run();
  } catch (const TransportError& error) {
    err << "hl7xml listen: " << error.what() << '\n';
    return kExitTransport;
  }
  return kExitOk;
}

}  // namespace hl7xml_cli
