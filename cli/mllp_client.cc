// The MLLP client: Asio operations run one at a time on a private io_context, each bounded by
// the timeout.
#include "mllp_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include "exit_codes.h"

namespace hl7xml_cli {

namespace asio = boost::asio;
using asio::ip::tcp;

void SplitHostPort(const std::string& target, std::string& host, std::string& port) {
  std::string error;
  const std::optional<hl7::link::Endpoint> endpoint = hl7::link::Endpoint::parse(target, &error);
  if (!endpoint) throw InputError(error);
  host = endpoint->host;
  port = std::to_string(endpoint->port);
}

void CheckPort(const std::string& port, int lowest) {
  std::string error;
  if (!hl7::link::ParsePort(port, lowest, &error)) throw InputError(error);
}

MllpClient::MllpClient(std::string host, std::string port, std::chrono::milliseconds timeout,
                       std::size_t maxFrame)
    : host_(std::move(host)),
      port_(std::move(port)),
      timeout_(timeout),
      socket_(io_),
      reader_(maxFrame) {}

void MllpClient::runUntil(const bool& done, std::chrono::steady_clock::time_point deadline,
                          const char* what) {
  io_.restart();
  io_.run_until(deadline);
  if (!done) {
    close();
    io_.restart();
    io_.run();  // the cancelled operation's handler
    throw TransportError(std::string(what) + " timed out after " +
                         std::to_string(timeout_.count()) + " ms");
  }
}

void MllpClient::connect() {
  close();
  bool done = false;
  boost::system::error_code result;
  tcp::resolver resolver(io_);
  tcp::resolver::results_type endpoints;
  resolver.async_resolve(
      host_, port_, [&](const boost::system::error_code& error, tcp::resolver::results_type found) {
        result = error;
        endpoints = std::move(found);
        done = true;
      });
  runFor(done, "resolving the host");
  if (result) throw TransportError(host_ + ": " + result.message());
  done = false;
  asio::async_connect(socket_, endpoints,
                      [&](const boost::system::error_code& error, const tcp::endpoint&) {
                        result = error;
                        done = true;
                      });
  runFor(done, "connecting");
  if (result) throw TransportError(host_ + ":" + port_ + ": " + result.message());
  reader_ = FrameReader(reader_.maxFrame());
  received_.clear();
}

void MllpClient::send(const std::string& message) {
  const std::string framed = Framed(message);
  bool done = false;
  boost::system::error_code result;
  asio::async_write(socket_, asio::buffer(framed),
                    [&](const boost::system::error_code& error, std::size_t) {
                      result = error;
                      done = true;
                    });
  runFor(done, "sending");
  if (result) throw TransportError("sending: " + result.message());
  if (trace_ != nullptr) {
    *trace_ << "--> " << host_ << ":" << port_ << "\n" << Legible(framed, "    ") << std::flush;
  }
}

std::string MllpClient::receive() {
  // One deadline for the whole answer, so a peer that trickles bytes cannot stretch it.
  return receive(std::chrono::steady_clock::now() + timeout_);
}

std::string MllpClient::receive(std::chrono::steady_clock::time_point deadline) {
  char buffer[16 * 1024];
  while (received_.empty()) {
    bool done = false;
    boost::system::error_code result;
    std::size_t count = 0;
    socket_.async_read_some(asio::buffer(buffer),
                            [&](const boost::system::error_code& error, std::size_t n) {
                              result = error;
                              count = n;
                              done = true;
                            });
    runUntil(done, deadline, "waiting for the answer");
    for (FrameEvent& event : reader_.feed(std::string_view(buffer, count))) {
      if (event.kind == FrameEvent::kFrame) received_.push_back(std::move(event.message));
      if (event.kind == FrameEvent::kOversize) {
        throw TransportError("the answer is longer than " + std::to_string(event.byteCount) +
                             " bytes");
      }
    }
    if (result && received_.empty()) {
      throw TransportError(result == asio::error::eof ? "the peer closed the connection"
                                                      : "receiving: " + result.message());
    }
  }
  std::string message = std::move(received_.front());
  received_.pop_front();
  if (trace_ != nullptr) {
    *trace_ << "<-- " << host_ << ":" << port_ << "\n"
            << Legible(Framed(message), "    ") << std::flush;
  }
  return message;
}

void MllpClient::close() {
  boost::system::error_code ignored;
  if (socket_.is_open()) {
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
}

}  // namespace hl7xml_cli
