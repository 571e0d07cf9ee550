// A small dictionary and message for the converter's tests.
#ifndef HL7XML_TESTS_HL7_EXAMPLE_DICTIONARY_H_
#define HL7XML_TESTS_HL7_EXAMPLE_DICTIONARY_H_

namespace hl7 {

// ADT_A01 is MSH and PID; MSH.9 is the composite MSG, PID.3 the composite CX; all else ST.
inline const char kExampleDictionary[] =
    "ADT_A01 (MSH,PID)\n"
    "MSH (MSH.1,MSH.2,MSH.3,MSH.4,MSH.5,MSH.6,MSH.7,MSH.8,MSH.9)\n"
    "MSH.1 %ST\n"
    "MSH.2 %ST\n"
    "MSH.3 %ST\n"
    "MSH.4 %ST\n"
    "MSH.5 %ST\n"
    "MSH.6 %ST\n"
    "MSH.7 %ST\n"
    "MSH.8 %ST\n"
    "MSH.9 %MSG\n"
    "%MSG (MSG.1,MSG.2)\n"
    "MSG.1 %ST\n"
    "MSG.2 %ST\n"
    "PID (PID.1,PID.2,PID.3)\n"
    "PID.1 %ST\n"
    "PID.2 %ST\n"
    "PID.3 %CX\n"
    "%CX (CX.1,CX.2)\n"
    "CX.1 %ST\n"
    "CX.2 %ST\n"
    "%ST (#PCDATA)\n";

// The example message: its MSH.3 to MSH.8 and PID.2 are empty.
inline const char kExampleMessage[] = "MSH|^~\\&|||||||ADT^A01\rPID|1||X^Y\r";

inline const char kExampleDocument[] =
    "<ADT_A01 xmlns=\"urn:hl7-org:v2xml\"><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2>"
    "<MSH.9><MSG.1>ADT</MSG.1><MSG.2>A01</MSG.2></MSH.9></MSH><PID><PID.1>1</PID.1>"
    "<PID.3><CX.1>X</CX.1><CX.2>Y</CX.2></PID.3></PID></ADT_A01>";

}  // namespace hl7

#endif  // HL7XML_TESTS_HL7_EXAMPLE_DICTIONARY_H_
