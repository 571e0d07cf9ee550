/* A C host linked against the installed library through its C interface: builds an ORU^R01,
 * reads it back and converts it with the dictionary installed with the library (run it from a
 * directory without a dictionary and with HL7XML_DICTIONARY_DIR unset). */
#include <hl7xml_c.h>
#include <stdio.h>
#include <string.h>

static int RoundTrip(void) {
  struct hl7xml_sample sample, read;
  int continuation = 0;
  size_t length = 0;
  char* message;
  int same;
  memset(&sample, 0, sizeof sample);
  strcpy(sample.FillerOrderNo, "S-1");
  sample.ItemCount = 1;
  strcpy(sample.Items[0].ItemCode, "GLU");
  message = hl7xml_build_oru_r01(&sample, 1, &length);
  same = message != NULL && hl7xml_parse(message, &read, &continuation) == 1 &&
         strcmp(read.FillerOrderNo, "S-1") == 0 && read.ItemCount == 1 &&
         strcmp(read.Items[0].ItemCode, "GLU") == 0;
  hl7xml_free(message);
  return same;
}

static int Converts(void) {
  static const char er7[] = "MSH|^~\\&|LIS|LAB|||20240101120000||ACK^R01|7|P|2.3.1\rMSA|AA|7\r";
  char* xml = NULL;
  size_t length = 0;
  int converted = hl7xml_convert(er7, sizeof er7 - 1, &xml, &length) == 0 &&
                  strstr(xml, "<MSA><MSA.1>AA</MSA.1><MSA.2>7</MSA.2></MSA>") != NULL;
  hl7xml_free(xml);
  return converted;
}

int main(void) {
  const int roundTrip = RoundTrip();
  const int converts = Converts();
  const int sameVersion = strcmp(hl7xml_version(), HL7XML_VERSION_STRING) == 0;
  printf("installed hl7xml %s through C: %s\n", hl7xml_version(),
         !sameVersion ? "the library's version is not the header's"
         : !roundTrip ? "ORU^R01 does not read back"
         : !converts  ? "no conversion with the installed dictionary"
                      : "message built, read back and converted");
  return sameVersion && roundTrip && converts ? 0 : 1;
}
