// A host linked against the installed library: builds one message and checks its frame.
#include <HL7XML.h>

#include <cstdio>
#include <cstring>

int main() {
  CHL7XML api;
  const char* message = api.QCK_Q02msgHL7("Q02", "1", "OK");
  if (message == nullptr) return 1;
  const std::size_t length = std::strlen(message);
  const bool framed = length > 3 && message[0] == '\x0b' &&
                      std::strcmp(message + length - 3, "\r\x1c\r") == 0 &&
                      std::strstr(message, "\rQAK|SR|OK|\r") != nullptr;
  api.HL7XMLDelete(const_cast<char*>(message));
  std::printf("installed hl7xml %s: %s\n", HL7XML_VERSION_STRING,
              framed ? "message built" : "unexpected message");
  return framed ? 0 : 1;
}
