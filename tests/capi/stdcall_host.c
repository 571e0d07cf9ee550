/* A C host that calls the DLL's stdcall twins only, as VB6 and VBA do: the twins are found by
 * their undecorated names (the import library carries them), pop their own arguments (the stack
 * pointer is the same before and after each call on 32-bit Windows) and answer as the C functions
 * do. Run from a folder without dictionary: the conversion finds the one beside the DLL. */
#include <stdio.h>
#include <string.h>

#include "hl7xml_stdcall.h"

static int failures = 0;

static void check(int holds, const char* what) {
  if (!holds) {
    ++failures;
    printf("failed: %s\n", what);
  }
}

/* CALLED(what, call): the call, and on 32-bit x86 a check that it left the stack as it found it
 * (a cdecl callee behind a stdcall declaration leaves its arguments there). */
#if defined(__i386__) && defined(__GNUC__)
#define STACK_POINTER(into) __asm__ volatile("movl %%esp, %0" : "=r"(into) : : "memory")
#define CALLED(what, call)                                            \
  do {                                                                \
    unsigned long before_, after_;                                    \
    STACK_POINTER(before_);                                           \
    call;                                                             \
    STACK_POINTER(after_);                                            \
    check(before_ == after_, what ": the callee pops its arguments"); \
  } while (0)
#else
#define CALLED(what, call) \
  do {                     \
    call;                  \
  } while (0)
#endif

int main(void) {
  static struct hl7xml_sample sample, back;
  const char* version = NULL;
  char *oru = NULL, *ack = NULL, *xml = NULL;
  size_t oru_length = 0, ack_length = 0, xml_length = 0, escaped_length = 0;
  int parsed = 0, continuation = -1, converted = 1, error = -1, round;
  char type[16], control_id[HL7XML_ACK_TEXT_SIZE], code[HL7XML_ACK_TEXT_SIZE];
  char text[HL7XML_ACK_TEXT_SIZE], escaped[32];

  strcpy(sample.FillerOrderNo, "S-1");
  strcpy(sample.PatientName, "DOE^JANE");
  sample.BirthDate = 19800101;
  sample.ItemCount = 1;
  strcpy(sample.Items[0].ItemCode, "GLU");
  strcpy(sample.Items[0].ResultValue, "5.4");

  CALLED("version", version = hl7xml_version_std());
  check(version != NULL && strcmp(version, HL7XML_VERSION_STRING) == 0, "version");
  /* Many rounds: a stack left unbalanced by each call would run over. */
  for (round = 0; round < 200; ++round) {
    CALLED("build_oru_r01", oru = hl7xml_build_oru_r01_std(&sample, 1, &oru_length));
    CALLED("free", hl7xml_free_std(oru));
  }
  CALLED("build_oru_r01", oru = hl7xml_build_oru_r01_std(&sample, 1, &oru_length));
  check(oru != NULL && oru[0] == 0x0b && oru_length == strlen(oru), "ORU^R01 built");
  CALLED("message_type", hl7xml_message_type_std(oru, type, sizeof type));
  check(strcmp(type, "ORU_R01") == 0, "message type");
  CALLED("parse", parsed = hl7xml_parse_std(oru, &back, &continuation));
  check(parsed == 1 && strcmp(back.PatientName, "DOE^JANE") == 0 && back.BirthDate == 19800101 &&
            back.ItemCount == 1 && strcmp(back.Items[0].ResultValue, "5.4") == 0,
        "ORU^R01 read back");
  CALLED("convert", converted = hl7xml_convert_std(oru, oru_length, &xml, &xml_length));
  check(converted == 0 && xml != NULL && strstr(xml, "<ORU_R01") == xml,
        "framed ORU^R01 converted");
  CALLED("build_ack",
         ack = hl7xml_build_ack_std("R01", "S-1", "AE", "no such test", 207, &ack_length));
  CALLED("read_ack", hl7xml_read_ack_std(ack, control_id, sizeof control_id, code, sizeof code,
                                         text, sizeof text, &error));
  check(strcmp(control_id, "S-1") == 0 && strcmp(code, "AE") == 0 &&
            strcmp(text, "no such test") == 0 && error == 207,
        "ACK read back");
  CALLED("escape", escaped_length = hl7xml_escape_std("a|b", 3, NULL, escaped, sizeof escaped));
  check(escaped_length == 5 && strcmp(escaped, "a\\F\\b") == 0, "escape");
  CALLED("free", hl7xml_free_std(xml));
  CALLED("free", hl7xml_free_std(ack));
  CALLED("free", hl7xml_free_std(oru));

  if (failures != 0) {
    printf("%d failed\n", failures);
    return 1;
  }
  printf("the stdcall twins: every check passed\n");
  return 0;
}
