// Tests of the LIS simulator's server driven in-process: the read timeout closes only a peer
// that has sent nothing, even when the loop comes to its input and its deadline at once.
#include "lis_server.h"

#include <gtest/gtest.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <sstream>
#include <thread>

namespace hl7xml_cli {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

ServerOptions ShortReadTimeout() {
  ServerOptions options;
  options.port = "0";
  options.readTimeout = std::chrono::milliseconds(20);
  return options;
}

// A server with one peer connected, on a loop the test turns by hand.
class LisServerTest : public ::testing::Test {
 protected:
  LisServerTest() : logFile_(log_), server_(io_, ShortReadTimeout(), logFile_), peer_(io_) {
    server_.start();
    peer_.connect({asio::ip::make_address("127.0.0.1"), server_.port()});
    io_.poll();  // accepted: its read and its read timeout are running
  }

  // The loop was busy elsewhere: at its next turn the read timeout has fallen due.
  void TurnAfterTheReadTimeout() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    io_.poll();
  }

  asio::io_context io_;
  std::ostringstream log_;
  LogFile logFile_;
  LisServer server_;
  tcp::socket peer_;
};

TEST_F(LisServerTest, APeerThatSendsNothingIsClosedAfterTheReadTimeout) {
  TurnAfterTheReadTimeout();
  EXPECT_NE(log_.str().find("no input within the read timeout"), std::string::npos) << log_.str();
}

TEST_F(LisServerTest, AFrameWaitingWhenTheReadTimeoutFallsDueIsAnswered) {
  asio::write(peer_, asio::buffer(Framed("MSH|^~\\&|A|B|||20240101||ZZZ^Z01|9|P|2.3.1\r")));
  TurnAfterTheReadTimeout();
  std::string answer;
  asio::read_until(peer_, asio::dynamic_buffer(answer), "\x1c\r");
  EXPECT_NE(answer.find("MSA|AR|9"), std::string::npos) << answer;
  EXPECT_EQ(log_.str().find("disconnected"), std::string::npos) << log_.str();
}

}  // namespace
}  // namespace hl7xml_cli
