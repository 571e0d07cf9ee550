// Fuzz target: the message model on received text, read and changed by path. The input is a
// message; what follows a NUL in it is one more path to try.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "hl7_message.h"
#include "soundness.h"

namespace {

using hl7xml::fuzz::Require;

// Every parsed message is read by each of these paths, whatever segments it holds, so a path may
// well name a field that is absent.
constexpr const char* kPaths[] = {"MSH-1",    "MSH-2",    "MSH-9.2",         "PID-3[2].4",
                                  "PID-5",    "OBX[3]-5", "OBX[2]-5[2].1.2", "ZPI-9",
                                  "NTE[9]-3", "MSH-12.1"};

// Order matters: get decides first. A refused get must give a reason and ends the check; after a
// successful one the path must also parse and raw must find a value. The result of count is not
// compared, it only has to run without a fault.
void Read(const hl7::Message& message, std::string_view path) {
  std::string error;
  const bool good = hl7::Path::parse(path).has_value();
  const std::optional<std::string> value = message.get(path, &error);
  Require(value.has_value() || !error.empty(), "a refused get without its reason");
  if (!value) return;
  const std::optional<std::string_view> raw = message.raw(path);
  Require(good && raw.has_value(), "get and raw disagree on a path");
  message.count(path);
}

// What set writes, get reads back; the encoded text reads as the message it came from.
void Change(hl7::Message message, std::string_view path) {
  // The value holds the usual delimiters, the escape character and a CR, which would split the
  // field or end the segment if set stored them unescaped. A path that set refuses is no finding.
  if (!message.set(path, "v^|~&\\x\r")) return;
  Require(message.get(path) == std::string("v^|~&\\x\r"), "a value set does not read back");
  const std::string encoded = message.encode();
  const std::optional<hl7::Message> again = hl7::Message::parse(encoded);
  Require(again.has_value(), "an encoded message does not parse");
  Require(again->encode() == encoded, "an encoded message encodes otherwise");
  Require(again->get(path) == message.get(path), "an encoded message reads otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  std::string error;
  const std::optional<hl7::Message> message = hl7::Message::parse(text, &error);
  Require(message.has_value() || !error.empty(), "a refused text without its reason");
  if (!message) return 0;
  // The message encodes without frame or leading line ends, so they come off before the
  // comparison: "\r\nMSH|" is compared as "MSH|".
  std::string_view body = hl7::withoutFrame(text);
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  Require(message->encode() == body, "an unchanged message encodes otherwise");
  for (const char* path : kPaths) Read(*message, path);
  if (nul != std::string_view::npos) Read(*message, input.substr(nul + 1));
  // Change takes its message by value, so the fuzzed path below starts from the parsed message
  // again.
  Change(*message, "OBX[2]-5[2].1.2");
  if (nul != std::string_view::npos) Change(*message, input.substr(nul + 1));
  return 0;
}
