// hl7xml: build, read and convert HL7 messages with the library, and talk MLLP to a LIS.
#include <iostream>

#include "command_line.h"
#include "io/files.h"

int main(int argc, char** argv) {
  hl7xml_cli::UseBinaryStandardStreams();
  return hl7xml_cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                    std::cerr);
}
