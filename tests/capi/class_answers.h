/* What the class CHL7XML answers for the inputs of a C interface call: the C test's reference. */
#ifndef HL7XML_TESTS_CAPI_CLASS_ANSWERS_H_
#define HL7XML_TESTS_CAPI_CLASS_ANSWERS_H_

#include <stddef.h>

#include "hl7xml_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The arguments of every builder; each builder takes those it has. */
struct builder_inputs {
  const struct hl7xml_sample* sample;
  int number; /* set ID or query ID */
  const char* trigger_event;
  const char* control_id;
  const char* code;
  const char* text;
  int error_condition;
  const char* sample_id;
  const char* start_time;
  const char* end_time;
  const char* status;
};

/* The class's message for a builder named as in the C interface ("oru_r01_xml"); null for an
 * unknown name. Released with hl7xml_free. */
char* class_build(const char* builder, const struct builder_inputs* inputs);

/* One text that a reader gives ("ack.code", "qry_xml.end_time", "message_type"), whole, into a
 * buffer of size bytes; empty for an unknown name. */
void class_read_text(const char* output, const char* message, char* text, size_t size);

/* One number that a reader gives ("parse", "parse.continuation", "dsr_q03_xml",
 * "ack.error_condition"); -1 for an unknown name. */
int class_read_number(const char* output, const char* message);

/* The record that a reader ("parse", "dsr_q03_xml", "oru_r01_xml") fills. */
void class_read_sample(const char* reader, const char* message, struct hl7xml_sample* sample);

/* HL72XML of the text (with its echo on standard output): its answer, and for 0 the document in
 * a new buffer in *xml, released with free. */
int class_convert(const char* er7, size_t length, char** xml, size_t* xml_length);

/* The general encoder's ER7 of the text between 0x0B and 0x1C (empty when it fails), in a new
 * buffer released with free. */
char* class_to_er7(const char* xml, size_t length, size_t* er7_length);

#ifdef __cplusplus
}
#endif

#endif /* HL7XML_TESTS_CAPI_CLASS_ANSWERS_H_ */
