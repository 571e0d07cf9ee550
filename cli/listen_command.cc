// hl7xml listen: options to server settings, the worklist loaded, the server run.
#include "listen_command.h"

#include <fstream>

#include "exit_codes.h"
#include "files.h"
#include "lis_server.h"

namespace hl7xml_cli {
namespace {

std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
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
  settings.count = options.count;
  settings.idle = Milliseconds(options.idleSeconds);
  settings.readTimeout = Milliseconds(options.readTimeoutSeconds);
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
