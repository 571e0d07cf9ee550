// A small host: builds each ER7 message from a filled record and prints it legibly, reads the
// ACK, QCK^Q02 and DSR^Q03 back as a host reads the LIS's answers, and converts the ACK to XML.
// Exits with 1 when a message reads back other than it was built.
#include <cstdio>
#include <cstring>
#include <string>

#include "HL7XML.h"

namespace {

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

void PutItem(_HL7ItemInfo& item, const char* code, const char* name, const char* value,
             const char* units, const char* range) {
  Put(item.ItemCode, code);
  Put(item.ItemName, name);
  Put(item.AccessChecks, "");
  Put(item.ResultValue, value);
  Put(item.Units, units);
  Put(item.ReferenceRange, range);
}

_HL7SamInfo SampleRecord() {
  _HL7SamInfo sample{};
  Put(sample.FillerOrderNo, "20240611-0042");
  Put(sample.PlacerOrderNo, "ORD-77812");
  Put(sample.SpecimenSource, "serum");
  Put(sample.PatientName, "Doe Jane");
  Put(sample.Sex, "F");
  sample.BirthDate = 19790321;
  sample.CountyCode = 3;
  Put(sample.PatientIdExternal, "MRN-120044");
  Put(sample.PatientIdInternal, "P-8812");
  Put(sample.AlternatePatientId, "");
  Put(sample.CallbackPhone, "555-0142");
  Put(sample.OrderingProvider, "Dr. Adler");
  Put(sample.ResponsibleObserver, "tech07");
  Put(sample.ClinicalInfo, "fasting");
  Put(sample.ObservationTime, "20240611093000");
  Put(sample.Priority, "R");
  sample.ItemCount = 3;
  PutItem(sample.Items[0], "GLU", "Glucose", "5.4", "mmol/L", "3.9-6.1");
  PutItem(sample.Items[1], "CREA", "Creatinine", "71", "umol/L", "45-84");
  PutItem(sample.Items[2], "ALT", "Alanine aminotransferase", "22", "U/L", "0-35");
  return sample;
}

// The message with the frame and segment ends named, one segment per output line.
void Print(const char* title, const char* message) {
  std::printf("== %s\n", title);
  if (message == nullptr) {
    std::printf("(no memory for the message)\n\n");
    return;
  }
  for (const char* c = message; *c != '\0'; ++c) {
    switch (*c) {
      case '\x0b':
        std::fputs("<VT>", stdout);
        break;
      case '\x1c':
        std::fputs("<FS>", stdout);
        break;
      case '\r':
        std::fputs("<CR>\n", stdout);
        break;
      default:
        std::putchar(*c);
    }
  }
  std::putchar('\n');
}

bool Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok:  " : "FAIL:", what);
  return ok;
}

// The answers a host reads from the LIS: each reader takes the framed text as received.
bool ReadAck(CHL7XML& api, char* ack) {
  char controlId[HL7XML_ACK_TEXT_CAPACITY] = "";
  char code[HL7XML_ACK_TEXT_CAPACITY] = "";
  char text[HL7XML_ACK_TEXT_CAPACITY] = "";
  int errorCondition = -1;
  api.GetACKHL7(ack, controlId, code, text, errorCondition);
  std::printf("read ACK: MSA-1 %s, MSA-2 %s, MSA-3 \"%s\", MSA-6 %d\n", code, controlId, text,
              errorCondition);
  return Check(std::strcmp(code, "AA") == 0 && std::strcmp(controlId, "MSG-0001") == 0 &&
                   std::strcmp(text, "Message accepted") == 0,
               "ACK reads back as built");
}

bool ReadQueryAck(CHL7XML& api, char* qck) {
  std::string controlId, status;  // both appended to
  api.GetQAKHL7(qck, controlId, status);
  std::printf("read QCK^Q02: MSH-10 %s, QAK-2 %s\n", controlId.c_str(), status.c_str());
  return Check(status == "OK", "QCK^Q02 reads back as built");
}

bool ReadQueryResponse(CHL7XML& api, const char* dsr, const _HL7SamInfo& sent) {
  _HL7SamInfo sample;  // zeroed by the reader, then filled
  int continuation = 0;
  const bool isResponse = api.ParseHL7(dsr, sample, continuation);
  std::printf("read DSR^Q03: sample %s, patient %s, %d items\n", sample.FillerOrderNo,
              sample.PatientName, sample.ItemCount);
  bool same = isResponse && std::strcmp(sample.FillerOrderNo, sent.FillerOrderNo) == 0 &&
              std::strcmp(sample.PatientName, sent.PatientName) == 0 &&
              sample.BirthDate == sent.BirthDate && sample.ItemCount == sent.ItemCount;
  for (int i = 0; same && i < sent.ItemCount; ++i) {
    std::printf("  item %d: %s %s\n", i, sample.Items[i].ItemCode, sample.Items[i].ItemName);
    same = std::strcmp(sample.Items[i].ItemCode, sent.Items[i].ItemCode) == 0;
  }
  return Check(same, "DSR^Q03 reads back as built");
}

// HL72XML takes ER7 text from "MSH" on, so the frame goes first. It finds hl7v2xml.dat in the
// current directory and echoes every element it writes on standard output.
bool ConvertToXml(CHL7XML& api, const char* er7) {
  std::string text = er7;
  api.RemoveSB(text);
  api.RemoveEB(text);
  std::string xml;
  std::printf("== HL72XML of the ACK (its element echo first)\n");
  const int result = api.HL72XML(text, xml);
  std::printf("%s\n", xml.c_str());
  // The document element is named after the message structure: ACK_R01 for ACK^R01.
  return Check(result == 0 && xml.rfind("<ACK_R01 xmlns=\"urn:hl7-org:v2xml\">", 0) == 0 &&
                   xml.find("<MSA.1>AA</MSA.1>") != std::string::npos,
               "ACK converted to XML");
}

// Prints one message and releases its buffer.
void Show(CHL7XML& api, const char* title, const char* message) {
  Print(title, message);
  api.HL7XMLDelete(const_cast<char*>(message));
}

}  // namespace

int main() {
  CHL7XML api;
  _HL7SamInfo sample = SampleRecord();
  char controlId[] = "MSG-0001";
  char accepted[] = "AA";
  char acceptedText[] = "Message accepted";

  Show(api, "ORU^R01 (sample result)", api.ORU_R01SAMmsgHL7(sample, 1));
  Show(api, "QRY^Q02 (sample query)",
       api.QRY_Q02msgHL7(7, sample.FillerOrderNo, "20240611000000", "20240611235959", "MSG-0002"));

  // These three stand in for the LIS's answers, which the host reads.
  char* ack = const_cast<char*>(api.ACKmsgHL7("R01", controlId, accepted, acceptedText, 0));
  char* qck = const_cast<char*>(api.QCK_Q02msgHL7("Q02", "MSG-0002", "OK"));
  char* dsr = const_cast<char*>(
      api.DSR_Q03msgHL7(7, "OK", sample.FillerOrderNo, sample, "20240611000000", "20240611235959"));
  if (ack == nullptr || qck == nullptr || dsr == nullptr) return 1;
  Print("ACK (acknowledgement)", ack);
  Print("QCK^Q02 (query acknowledgement)", qck);
  Print("DSR^Q03 (query response)", dsr);

  bool ok = ReadAck(api, ack);
  ok = ReadQueryAck(api, qck) && ok;
  ok = ReadQueryResponse(api, dsr, sample) && ok;
  ok = ConvertToXml(api, ack) && ok;
  api.HL7XMLDelete(ack);
  api.HL7XMLDelete(qck);
  api.HL7XMLDelete(dsr);
  return ok ? 0 : 1;
}
