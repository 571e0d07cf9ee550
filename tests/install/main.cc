// A host linked against the installed library: builds one message and checks its frame, and that
// the version its package announced (HL7XML_PACKAGE_VERSION) is the installed header's.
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
  const bool sameVersion = std::strcmp(HL7XML_PACKAGE_VERSION, HL7XML_VERSION_STRING) == 0;
  std::printf("installed hl7xml %s (package %s): %s\n", HL7XML_VERSION_STRING,
              HL7XML_PACKAGE_VERSION,
              !framed        ? "unexpected message"
              : !sameVersion ? "version mismatch"
                             : "message built");
  return framed && sameVersion ? 0 : 1;
}
