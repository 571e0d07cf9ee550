// A small host: builds each ER7 message from a filled record and prints it legibly.
#include <cstdio>
#include <cstring>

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
  Show(api, "ACK (acknowledgement)", api.ACKmsgHL7("R01", controlId, accepted, acceptedText, 0));
  Show(api, "QRY^Q02 (sample query)",
       api.QRY_Q02msgHL7(7, sample.FillerOrderNo, "20240611000000", "20240611235959", "MSG-0002"));
  Show(api, "QCK^Q02 (query acknowledgement)", api.QCK_Q02msgHL7("Q02", "MSG-0002", "OK"));
  Show(
      api, "DSR^Q03 (query response)",
      api.DSR_Q03msgHL7(7, "OK", sample.FillerOrderNo, sample, "20240611000000", "20240611235959"));
  return 0;
}
