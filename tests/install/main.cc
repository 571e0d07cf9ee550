// A host linked against the installed library: builds one message and checks its frame, and that
// the version its package announced (HL7XML_PACKAGE_VERSION) is the installed header's; then
// converts one message with the dictionary installed with the library (run it from a directory
// without a dictionary and with HL7XML_DICTIONARY_DIR unset).
#include <HL7XML.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool BuildsAFramedMessage(CHL7XML& api) {
  const char* message = api.QCK_Q02msgHL7("Q02", "1", "OK");
  if (message == nullptr) return false;
  const std::size_t length = std::strlen(message);
  const bool framed = length > 3 && message[0] == '\x0b' &&
                      std::strcmp(message + length - 3, "\r\x1c\r") == 0 &&
                      std::strstr(message, "\rQAK|SR|OK|\r") != nullptr;
  api.HL7XMLDelete(const_cast<char*>(message));
  return framed;
}

bool ConvertsWithTheInstalledDictionary(CHL7XML& api) {
  std::string xml;
  const int result =
      api.HL72XML("MSH|^~\\&|LIS|LAB|||20240101120000||ACK^R01|7|P|2.3.1\rMSA|AA|7\r", xml);
  return result == 0 &&
         xml.rfind("<ACK_R01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1>", 0) == 0 &&
         xml.find("<MSA><MSA.1>AA</MSA.1><MSA.2>7</MSA.2></MSA></ACK_R01>") != std::string::npos;
}

}  // namespace

int main() {
  CHL7XML api;
  const bool framed = BuildsAFramedMessage(api);
  const bool sameVersion = std::strcmp(HL7XML_PACKAGE_VERSION, HL7XML_VERSION_STRING) == 0;
  const bool converted = ConvertsWithTheInstalledDictionary(api);
  std::printf("installed hl7xml %s (package %s): %s\n", HL7XML_VERSION_STRING,
              HL7XML_PACKAGE_VERSION,
              !framed        ? "unexpected message"
              : !sameVersion ? "version mismatch"
              : !converted   ? "no conversion with the installed dictionary"
                             : "message built and converted");
  return framed && sameVersion && converted ? 0 : 1;
}
