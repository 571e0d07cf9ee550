/* The C interface compiled as C: every function against the class's bytes for the same inputs,
 * the buffer-size contract with guard bytes, and the answers to null pointers and zero sizes. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "class_answers.h"
#include "hl7xml_c.h"

/* Holds the C functions against class_* helpers that answer the same inputs, through tables of
   small adapters giving functions of one kind a common signature. The builders are compared first;
   build_messages then fills a shared array that the reader and conversion tests walk, and
   release_messages frees it once they are done. Other tests check fixed expectations for escaping,
   field limits, reports and splitting a file into messages. Failed checks are counted and written
   to standard error, and the count decides the exit status. */
static int failures = 0;

/* Does not stop the test, so callers guard pointers themselves after a failed check. */
static void check(int ok, const char* condition, const char* name, int line) {
  if (ok) return;
  ++failures;
  fprintf(stderr, "capi_test.c:%d: %s: %s failed\n", line, name, condition);
}

/* The condition is evaluated once and reduced to 0 or 1, so a pointer comparison, a size or a call
   may be passed. */
#define CHECK(condition, name) check((condition) ? 1 : 0, #condition, (name), __LINE__)

/* GUARD fills buffers before a call so that a stray write shows. TEXT_SIZE must exceed the longest
   text a reader returns here. */
enum { GUARD = '#', TEXT_SIZE = 1024 };

/* ---- records --------------------------------------------------------------------------------- */

struct layout_row {
  const char* field;
  /* The first pair is what this compiler lays out, the second what the table expects. */
  size_t offset, width, expected_offset, expected_width;
};

/* sizeof does not evaluate its operand, so the null pointer is never followed. */
#define LAYOUT(type, field, offset, width) \
  { #field, offsetof(type, field), sizeof(((type*)0)->field), offset, width }

/* The record tables of the README, as a C compiler lays the C records out. */
static const struct layout_row layout_rows[] = {
    LAYOUT(struct hl7xml_sample, FillerOrderNo, 0, 31),
    LAYOUT(struct hl7xml_sample, PlacerOrderNo, 31, 31),
    LAYOUT(struct hl7xml_sample, SpecimenSource, 62, 21),
    LAYOUT(struct hl7xml_sample, PatientName, 83, 50),
    LAYOUT(struct hl7xml_sample, Sex, 133, 11),
    LAYOUT(struct hl7xml_sample, BirthDate, 144, 4),
    LAYOUT(struct hl7xml_sample, CountyCode, 148, 4),
    LAYOUT(struct hl7xml_sample, PatientIdExternal, 152, 50),
    LAYOUT(struct hl7xml_sample, PatientIdInternal, 202, 50),
    LAYOUT(struct hl7xml_sample, AlternatePatientId, 252, 50),
    LAYOUT(struct hl7xml_sample, CallbackPhone, 302, 50),
    LAYOUT(struct hl7xml_sample, OrderingProvider, 352, 30),
    LAYOUT(struct hl7xml_sample, ResponsibleObserver, 382, 30),
    LAYOUT(struct hl7xml_sample, ClinicalInfo, 412, 52),
    LAYOUT(struct hl7xml_sample, ItemCount, 464, 4),
    LAYOUT(struct hl7xml_sample, Items, 468, 6850),
    LAYOUT(struct hl7xml_sample, ObservationTime, 7318, 20),
    LAYOUT(struct hl7xml_sample, Priority, 7338, 20),
    LAYOUT(struct hl7xml_item, ItemCode, 0, 20),
    LAYOUT(struct hl7xml_item, ItemName, 20, 50),
    LAYOUT(struct hl7xml_item, AccessChecks, 70, 10),
    LAYOUT(struct hl7xml_item, ResultValue, 80, 13),
    LAYOUT(struct hl7xml_item, Units, 93, 20),
    LAYOUT(struct hl7xml_item, ReferenceRange, 113, 24),
};

static void test_layout(void) {
  size_t i;
  /* Priority ends at 7338 + 20 = 7358; the remaining two bytes are padding at the end of the
     record. */
  CHECK(sizeof(struct hl7xml_sample) == 7360, "sizeof(struct hl7xml_sample)");
  /* ReferenceRange ends at 113 + 24 = 137, so an item has no padding and 50 of them fill the 6850
     bytes of Items. */
  CHECK(sizeof(struct hl7xml_item) == 137, "sizeof(struct hl7xml_item)");
  for (i = 0; i < sizeof layout_rows / sizeof layout_rows[0]; ++i) {
    const struct layout_row* row = &layout_rows[i];
    CHECK(row->offset == row->expected_offset, row->field);
    CHECK(row->width == row->expected_width, row->field);
  }
}

/* Copies without a bound: each text must be shorter than its field, for example at most 12
   characters for ResultValue. */
static void put_item(struct hl7xml_item* item, const char* code, const char* name,
                     const char* checks, const char* value, const char* units, const char* range) {
  strcpy(item->ItemCode, code);
  strcpy(item->ItemName, name);
  strcpy(item->AccessChecks, checks);
  strcpy(item->ResultValue, value);
  strcpy(item->Units, units);
  strcpy(item->ReferenceRange, range);
}

/* Every field set; Sex fills its whole width without a NUL. */
static struct hl7xml_sample filled_sample(void) {
  struct hl7xml_sample s;
  /* Unused items and the bytes after each text become zero, so the record's content is fully
     determined. */
  memset(&s, 0, sizeof s);
  strcpy(s.FillerOrderNo, "F-2026-0042");
  strcpy(s.PlacerOrderNo, "P-2026-0001");
  strcpy(s.SpecimenSource, "Serum");
  /* The byte 0xFC is u-umlaut in Latin-1; it is why test_convert expects a document declaring
     ISO-8859-1. */
  strcpy(s.PatientName, "M\xfcller Anna");
  /* Code that looked for a NUL here would run on into BirthDate. test_check_sample relies on this
     field being too long. */
  memset(s.Sex, 'X', sizeof s.Sex);
  s.BirthDate = 19800101;
  s.CountyCode = -42;
  strcpy(s.PatientIdExternal, "E1");
  strcpy(s.PatientIdInternal, "I1");
  strcpy(s.AlternatePatientId, "A1");
  strcpy(s.CallbackPhone, "555 0100");
  strcpy(s.OrderingProvider, "Dr No");
  strcpy(s.ResponsibleObserver, "Dr Who");
  strcpy(s.ClinicalInfo, "fasting");
  strcpy(s.ObservationTime, "20261222101500");
  strcpy(s.Priority, "R");
  /* Must match the items filled below; the other 48 stay zero. */
  s.ItemCount = 2;
  put_item(&s.Items[0], "GLU", "Glucose", "AC", "5.5", "mmol/L", "3.9-6.1");
  put_item(&s.Items[1], "UREA", "Urea", "", "7.1", "mmol/L", "2.5-7.5");
  return s;
}

/* ---- builders -------------------------------------------------------------------------------- */

typedef char* (*c_builder)(const struct builder_inputs* in, size_t* length);

/* These adapters pick a builder's arguments out of the shared inputs, so that one loop can run
   them all. The returned text belongs to the caller and is released with hl7xml_free. */
static char* c_oru_r01(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_oru_r01(in->sample, in->number, length);
}
static char* c_ack(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_ack(in->trigger_event, in->control_id, in->code, in->text,
                          in->error_condition, length);
}
static char* c_qry_q02(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_qry_q02(in->number, in->sample_id, in->start_time, in->end_time,
                              in->control_id, length);
}
static char* c_qck_q02(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_qck_q02(in->control_id, in->status, length);
}
static char* c_dsr_q03(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_dsr_q03(in->number, in->status, in->sample_id, in->sample, in->start_time,
                              in->end_time, length);
}
static char* c_oru_r01_xml(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_oru_r01_xml(in->sample, in->number, length);
}
/* Only the trigger event reaches this builder; the code, text and control id of the inputs have no
   effect on it. */
static char* c_ack_xml(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_ack_xml(in->trigger_event, length);
}
static char* c_qry_q02_xml(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_qry_q02_xml(in->number, in->sample_id, in->start_time, in->end_time, length);
}
/* Takes the trigger event where the ER7 form above takes the control id. */
static char* c_qck_q02_xml(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_qck_q02_xml(in->trigger_event, in->status, length);
}
static char* c_dsr_q03_xml(const struct builder_inputs* in, size_t* length) {
  return hl7xml_build_dsr_q03_xml(in->number, in->status, in->sample_id, in->sample, in->start_time,
                                  in->end_time, length);
}

/* The name is the key class_build looks the builder up by. The order matters too: messages[0] and
   messages[4] are used elsewhere as the ORU^R01 and the DSR^Q03. */
static const struct {
  const char* name;
  c_builder build;
} builders[] = {
    {"oru_r01", c_oru_r01},         {"ack", c_ack},
    {"qry_q02", c_qry_q02},         {"qck_q02", c_qck_q02},
    {"dsr_q03", c_dsr_q03},         {"oru_r01_xml", c_oru_r01_xml},
    {"ack_xml", c_ack_xml},         {"qry_q02_xml", c_qry_q02_xml},
    {"qck_q02_xml", c_qck_q02_xml}, {"dsr_q03_xml", c_dsr_q03_xml},
};
/* Follows the table, so a new row is built, compared, read and converted without another change. */
enum { BUILDER_COUNT = sizeof builders / sizeof builders[0] };

/* Every run of exactly 14 digits (the local timestamps of MSH-7 and QRD-1) becomes 14 'T's, so
 * that two messages built a second apart compare equal. */
static void mask_timestamps(char* text) {
  /* Overwrites in place and keeps the length. Times given as inputs, such as 20260101000000, are
     masked as well, since they also have 14 digits. */
  size_t at = 0;
  while (text[at] != '\0') {
    size_t run = 0;
    while (isdigit((unsigned char)text[at + run])) ++run;
    /* Dates of 8 digits and longer numbers stay comparable. */
    if (run == 14) memset(text + at, 'T', run);
    /* Steps over the whole run. Going on one digit at a time would find the last 14 digits of a
       15-digit number and mask them. */
    at += run > 0 ? run : 1;
  }
}

/* The C builder's message equals the class's for the same inputs, its length included. */
static void check_builder(size_t row, const struct builder_inputs* in, const char* inputs) {
  /* A value no builder returns here, so a length that was never written fails the comparison
     below. */
  size_t length = 12345;
  char* actual = builders[row].build(in, &length);
  char* expected = class_build(builders[row].name, in);
  CHECK(actual != NULL && expected != NULL, builders[row].name);
  if (actual != NULL && expected != NULL) {
    /* Checked here on the C text alone; the strcmp below then ties it to the class's text. */
    CHECK(length == strlen(actual), builders[row].name);
    mask_timestamps(actual);
    mask_timestamps(expected);
    if (strcmp(actual, expected) != 0) {
      /* Both texts are printed because the check's own message names only the builder. */
      fprintf(stderr, "%s with %s inputs:\n  C:     %s\n  class: %s\n", builders[row].name, inputs,
              actual, expected);
      CHECK(0, builders[row].name);
    }
  }
  /* Both texts are released with hl7xml_free, also when one of them is null. */
  hl7xml_free(actual);
  hl7xml_free(expected);
}

/* Keeps only a pointer to sample, which must outlive the returned inputs. */
static struct builder_inputs filled_inputs(const struct hl7xml_sample* sample) {
  struct builder_inputs in;
  in.sample = sample;
  in.number = 7;
  in.trigger_event = "R01";
  in.control_id = "CTRL-9";
  in.code = "AA";
  in.text = "Message accepted";
  in.error_condition = -3;
  in.sample_id = "S-1";
  in.start_time = "20260101000000";
  in.end_time = "20261231235959";
  in.status = "OK";
  return in;
}

/* Null texts are the empty text and a null record the zero-filled one, as the class takes them. */
static struct builder_inputs null_inputs(void) {
  /* memset zeroes the numbers. The pointers are set one by one because C does not promise that
     all-zero bytes are a null pointer. */
  struct builder_inputs in;
  memset(&in, 0, sizeof in);
  in.sample = NULL;
  in.trigger_event = in.control_id = in.code = in.text = NULL;
  in.sample_id = in.start_time = in.end_time = in.status = NULL;
  return in;
}

static void test_builders(void) {
  const struct hl7xml_sample sample = filled_sample();
  const struct builder_inputs filled = filled_inputs(&sample);
  const struct builder_inputs empty = null_inputs();
  size_t row;
  for (row = 0; row < BUILDER_COUNT; ++row) {
    /* The length is optional: a null pointer must not stop the message from being built. */
    char* without_length = builders[row].build(&filled, NULL);
    check_builder(row, &filled, "filled");
    check_builder(row, &empty, "null");
    CHECK(without_length != NULL, builders[row].name);
    hl7xml_free(without_length);
  }
  /* Releasing null has to be accepted, as with free. */
  hl7xml_free(NULL);
}

/* ---- messages to read ------------------------------------------------------------------------ */

enum { BUILT_COUNT = BUILDER_COUNT, HANDWRITTEN_COUNT = 6 };
/* Built messages take the first places, handwritten ones follow from BUILT_COUNT on. */
enum { MESSAGE_COUNT = BUILT_COUNT + HANDWRITTEN_COUNT };

/* The two parts come from different allocators, so release_messages needs the same boundary as
   build_messages. A null entry is skipped by the loops that read the array. */
static char* messages[MESSAGE_COUNT];

/* MSA-3 longer than the 80 characters the ACK reader keeps. */
static const char long_ack[] =
    "\x0bMSH|^~\\&|LIS||||20260101120000||ACK^R01|C-1|P|2.3.1|\r"
    "MSA|AE|C-1|0123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789ABCDEFGHIJ|||207|\r\x1c\r";

/* Covers segment ends of LF and of CR LF, an empty text, a text that is no message, and XML with
   an entity in a value. The count in the enum has to follow when a row is added. */
static const char* const handwritten[HANDWRITTEN_COUNT] = {
    long_ack,
    "MSH|^~\\&|LIS||||20260101||QCK^Q02|Q-77|P|2.3.1|\nMSA|AA|Q-77|\nQAK|SR|NF|\n",
    "MSH|^~\\&|LIS||||20260101||QRY^Q02|X-1|P|2.3.1|\r\nQRD|x|R|D|1|||RD|S-9|\r\n"
    "QRF|LAB|2026|2027|\r\n",
    "",
    "not a message",
    "<QRY_Q02><QRD><QRD.8>S-5</QRD.8></QRD><QRF><QRF.2>a&amp;b</QRF.2></QRF></QRY_Q02>",
};

static void build_messages(void) {
  const struct hl7xml_sample sample = filled_sample();
  const struct builder_inputs in = filled_inputs(&sample);
  size_t i;
  for (i = 0; i < BUILT_COUNT; ++i) messages[i] = builders[i].build(&in, NULL);
  for (i = 0; i < HANDWRITTEN_COUNT; ++i) {
    /* One byte more than strlen for the NUL. If the allocation fails the entry stays null. */
    messages[BUILT_COUNT + i] = malloc(strlen(handwritten[i]) + 1);
    if (messages[BUILT_COUNT + i] != NULL) strcpy(messages[BUILT_COUNT + i], handwritten[i]);
  }
}

/* The built texts go back through the library's own release function, the copies through free. */
static void release_messages(void) {
  size_t i;
  for (i = 0; i < BUILT_COUNT; ++i) hl7xml_free(messages[i]);
  for (i = 0; i < HANDWRITTEN_COUNT; ++i) free(messages[BUILT_COUNT + i]);
}

/* ---- text readers ---------------------------------------------------------------------------- */

/* Each reads one output into (text, size); the reader's other outputs get null or no room. */
typedef void (*text_reader)(const char* message, char* text, size_t size);

static void r_message_type(const char* m, char* t, size_t n) { hl7xml_message_type(m, t, n); }
static void r_ack_control_id(const char* m, char* t, size_t n) {
  hl7xml_read_ack(m, t, n, NULL, 0, NULL, 0, NULL);
}
/* The unused text output gets a real pointer with size 0, a pairing that must write nothing into
   none. */
static void r_ack_code(const char* m, char* t, size_t n) {
  char none[1];
  hl7xml_read_ack(m, NULL, 0, t, n, none, 0, NULL);
}
/* The unused control id gets the opposite pairing, a null pointer with size 5: the null has to
   count, not the size. */
static void r_ack_text(const char* m, char* t, size_t n) {
  hl7xml_read_ack(m, NULL, 5, NULL, 0, t, n, NULL);
}
static void r_qck_control_id(const char* m, char* t, size_t n) {
  hl7xml_read_qck_q02(m, t, n, NULL, 0);
}
static void r_qck_status(const char* m, char* t, size_t n) {
  hl7xml_read_qck_q02(m, NULL, 0, t, n);
}
static void r_qck_xml_status(const char* m, char* t, size_t n) { hl7xml_read_qck_q02_xml(m, t, n); }
/* The four outputs are pairs of pointer and size in the order control id, sample id, start time,
   end time. This adapter and the three after it each fill one pair and leave the others null. */
static void r_qry_control_id(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02(m, t, n, NULL, 0, NULL, 0, NULL, 0);
}
static void r_qry_sample_id(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02(m, NULL, 0, t, n, NULL, 0, NULL, 0);
}
static void r_qry_start_time(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02(m, NULL, 0, NULL, 0, t, n, NULL, 0);
}
static void r_qry_end_time(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02(m, NULL, 0, NULL, 0, NULL, 0, t, n);
}
static void r_qry_xml_sample_id(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02_xml(m, t, n, NULL, 0, NULL, 0);
}
static void r_qry_xml_start_time(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02_xml(m, NULL, 0, t, n, NULL, 0);
}
static void r_qry_xml_end_time(const char* m, char* t, size_t n) {
  hl7xml_read_qry_q02_xml(m, NULL, 0, NULL, 0, t, n);
}

/* The names are keys for class_read_text, so each must select the same value there as the adapter
   reads here. */
static const struct {
  const char* name;
  text_reader read;
} text_readers[] = {
    {"message_type", r_message_type},
    {"ack.control_id", r_ack_control_id},
    {"ack.code", r_ack_code},
    {"ack.text", r_ack_text},
    {"qck_q02.control_id", r_qck_control_id},
    {"qck_q02.status", r_qck_status},
    {"qck_q02_xml.status", r_qck_xml_status},
    {"qry_q02.control_id", r_qry_control_id},
    {"qry_q02.sample_id", r_qry_sample_id},
    {"qry_q02.start_time", r_qry_start_time},
    {"qry_q02.end_time", r_qry_end_time},
    {"qry_q02_xml.sample_id", r_qry_xml_sample_id},
    {"qry_q02_xml.start_time", r_qry_xml_start_time},
    {"qry_q02_xml.end_time", r_qry_xml_end_time},
};
enum { TEXT_READER_COUNT = sizeof text_readers / sizeof text_readers[0] };

/* Every size from 0 to the whole text's: the first size - 1 bytes of the text, the NUL, and no
 * byte written beyond; size 0 writes nothing. */
static void check_bounded(const char* name, text_reader read, const char* message,
                          const char* whole) {
  /* whole must itself come from a buffer of TEXT_SIZE, which keeps length + 1 within area. */
  const size_t length = strlen(whole);
  size_t size;
  /* For "NF" the sizes are 0 to 3: nothing written, then "", "N" and "NF". */
  for (size = 0; size <= length + 1; ++size) {
    char area[TEXT_SIZE];
    /* Size 0 is taken apart because size - 1 would wrap round to the largest size_t. */
    const size_t kept = size > 0 ? size - 1 : 0;
    size_t at;
    int untouched = 1;
    memset(area, GUARD, sizeof area);
    read(message, area, size);
    /* Starts at size itself, so for size 0 the whole area must be untouched. */
    for (at = size; at < sizeof area; ++at) untouched = untouched && area[at] == GUARD;
    CHECK(untouched, name);
    /* Without room there is no NUL to look for. */
    if (size == 0) continue;
    CHECK(memcmp(area, whole, kept) == 0 && area[kept] == '\0', name);
  }
}

static void test_text_readers(void) {
  size_t m, r;
  for (m = 0; m < MESSAGE_COUNT; ++m) {
    for (r = 0; r < TEXT_READER_COUNT; ++r) {
      char actual[TEXT_SIZE], expected[TEXT_SIZE];
      if (messages[m] == NULL) continue;
      text_readers[r].read(messages[m], actual, sizeof actual);
      class_read_text(text_readers[r].name, messages[m], expected, sizeof expected);
      if (strcmp(actual, expected) != 0) {
        fprintf(stderr, "%s of message %u: C \"%s\", class \"%s\"\n", text_readers[r].name,
                (unsigned)m, actual, expected);
        CHECK(0, text_readers[r].name);
      }
      /* Uses the C reader's full answer as the reference, which the comparison above has just held
         against the class. */
      check_bounded(text_readers[r].name, text_readers[r].read, messages[m], actual);
      /* A null buffer must be tolerated even when the size claims there is room. */
      text_readers[r].read(messages[m], NULL, sizeof actual);
    }
  }
  for (r = 0; r < TEXT_READER_COUNT; ++r) {
    /* Not empty, so the check fails if a null message leaves the output alone. */
    char text[8] = "unset";
    text_readers[r].read(NULL, text, sizeof text);
    CHECK(text[0] == '\0', text_readers[r].name);
  }
}

/* ---- number and record readers --------------------------------------------------------------- */

typedef int (*number_reader)(const char* message);

/* The record is only scratch space; the answer is the function's return value. */
static int n_parse(const char* m) {
  struct hl7xml_sample s;
  int continuation;
  return hl7xml_parse(m, &s, &continuation);
}
static int n_parse_continuation(const char* m) {
  struct hl7xml_sample s;
  /* A continuation that was never written comes back as -7, which the null-message check,
     expecting 0, would catch. */
  int continuation = -7;
  hl7xml_parse(m, &s, &continuation);
  return continuation;
}
static int n_dsr_q03_xml(const char* m) {
  struct hl7xml_sample s;
  return hl7xml_read_dsr_q03_xml(m, &s);
}
/* All text outputs are null, so this also shows that the error condition is read without them. */
static int n_ack_error_condition(const char* m) {
  int error = -7;
  hl7xml_read_ack(m, NULL, 0, NULL, 0, NULL, 0, &error);
  return error;
}

/* The part after the dot names an output of the function; a name without one stands for its return
   value. class_read_number uses the same keys. */
static const struct {
  const char* name;
  number_reader read;
} number_readers[] = {
    {"parse", n_parse},
    {"parse.continuation", n_parse_continuation},
    {"dsr_q03_xml", n_dsr_q03_xml},
    {"ack.error_condition", n_ack_error_condition},
};
enum { NUMBER_READER_COUNT = sizeof number_readers / sizeof number_readers[0] };

typedef void (*sample_reader)(const char* message, struct hl7xml_sample* sample);

/* Passes null for the continuation, which a caller may leave out. */
static void s_parse(const char* m, struct hl7xml_sample* s) { hl7xml_parse(m, s, NULL); }
static void s_dsr_q03_xml(const char* m, struct hl7xml_sample* s) { hl7xml_read_dsr_q03_xml(m, s); }
static void s_oru_r01_xml(const char* m, struct hl7xml_sample* s) { hl7xml_read_oru_r01_xml(m, s); }

static const struct {
  const char* name;
  sample_reader read;
} sample_readers[] = {
    {"parse", s_parse},
    {"dsr_q03_xml", s_dsr_q03_xml},
    {"oru_r01_xml", s_oru_r01_xml},
};
enum { SAMPLE_READER_COUNT = sizeof sample_readers / sizeof sample_readers[0] };

static void test_number_and_sample_readers(void) {
  /* Static storage starts as zero bytes, which is what makes zero usable as the expected record
     for a null message. */
  static struct hl7xml_sample actual, expected, zero;
  size_t m, r;
  for (m = 0; m < MESSAGE_COUNT; ++m) {
    if (messages[m] == NULL) continue;
    for (r = 0; r < NUMBER_READER_COUNT; ++r) {
      const int c_answer = number_readers[r].read(messages[m]);
      /* Both sides read the same text, so they must agree on the malformed messages as well as on
         the good ones. */
      const int class_answer = class_read_number(number_readers[r].name, messages[m]);
      if (c_answer != class_answer) {
        fprintf(stderr, "%s of message %u: C %d, class %d\n", number_readers[r].name, (unsigned)m,
                c_answer, class_answer);
        CHECK(0, number_readers[r].name);
      }
    }
    for (r = 0; r < SAMPLE_READER_COUNT; ++r) {
      memset(&actual, 0xA5, sizeof actual); /* the reader zeroes it first */
      sample_readers[r].read(messages[m], &actual);
      class_read_sample(sample_readers[r].name, messages[m], &expected);
      /* Compares every byte, including unused items and padding, so any 0xA5 left behind makes it
         fail. */
      CHECK(memcmp(&actual, &expected, sizeof actual) == 0, sample_readers[r].name);
    }
  }
  /* The built ORU^R01 and DSR^Q03 read back into a filled record. */
  CHECK(hl7xml_parse(messages[0], &actual, NULL) == 1 && actual.ItemCount == 2 &&
            strcmp(actual.Items[1].ItemCode, "UREA") == 0,
        "parse of the built ORU^R01");
  /* A null message must still produce a zeroed record, and a null record must not be written to. */
  for (r = 0; r < SAMPLE_READER_COUNT; ++r) {
    memset(&actual, 0xA5, sizeof actual);
    sample_readers[r].read(NULL, &actual);
    CHECK(memcmp(&actual, &zero, sizeof actual) == 0, sample_readers[r].name);
    sample_readers[r].read(messages[0], NULL);
  }
  for (r = 0; r < NUMBER_READER_COUNT; ++r) {
    CHECK(number_readers[r].read(NULL) == 0, number_readers[r].name);
  }
  {
    int continuation = -7;
    /* messages[4] is the built DSR^Q03. Without a record the answer is 0, and the continuation is
       still set, to 0. */
    CHECK(hl7xml_parse(messages[4], NULL, &continuation) == 0 && continuation == 0,
          "parse into no record");
  }
}

/* ---- conversions and version ----------------------------------------------------------------- */

static void check_to_er7(const char* xml, size_t length) {
  size_t actual_length = 12345, expected_length = 0;
  char* actual = hl7xml_to_er7(xml, length, &actual_length);
  char* expected = class_to_er7(xml, length, &expected_length);
  CHECK(actual != NULL && expected != NULL, "to_er7");
  if (actual != NULL && expected != NULL) {
    /* The extra byte takes in the closing NUL. Lengths are compared first, so memcmp does not run
       past the shorter text. */
    CHECK(actual_length == expected_length && memcmp(actual, expected, actual_length + 1) == 0,
          "to_er7");
  }
  /* The library's text and the helper's text come from different allocators and are released
     accordingly. */
  hl7xml_free(actual);
  free(expected);
}

static void test_to_er7(void) {
  size_t m, length = 12345;
  char* empty;
  for (m = 0; m < MESSAGE_COUNT; ++m) {
    if (messages[m] == NULL) continue;
    check_to_er7(messages[m], strlen(messages[m]));
    /* The text goes on after the given length, so this shows whether the length or the NUL ends
       the input. */
    check_to_er7(messages[m], strlen(messages[m]) / 2);
  }
  /* The null pointer has to be noticed before the 99 bytes are believed. */
  empty = hl7xml_to_er7(NULL, 99, &length);
  CHECK(empty != NULL && empty[0] == '\0' && length == 0, "to_er7 of null");
  hl7xml_free(empty);
  {
    /* Any message, values escaped; without its end tag, nothing. */
    static const char xml[] =
        "<ACK><MSH><MSH.10>C|1</MSH.10></MSH><MSA><MSA.1>AA</MSA.1></MSA></ACK>";
    /* MSH-10 stands after eight separators because MSH-3 to MSH-9 are empty, and the '|' in its
       value becomes \F\. */
    static const char er7[] = "\x0bMSH|^~\\&||||||||C\\F\\1\rMSA|AA\r\x1c";
    char* encoded = hl7xml_to_er7(xml, strlen(xml), &length);
    CHECK(encoded != NULL && strcmp(encoded, er7) == 0 && length == strlen(er7), "to_er7 of ACK");
    hl7xml_free(encoded);
    /* The closing tag </ACK> is six characters long. */
    encoded = hl7xml_to_er7(xml, strlen(xml) - 6, &length);
    CHECK(encoded != NULL && encoded[0] == '\0' && length == 0, "to_er7 of a cut document");
    hl7xml_free(encoded);
  }
}

/* An ACK^R01 header alone: a document of one segment. */
static const char header_only[] = "MSH|^~\\&|LIS||||20260101||ACK^R01|C-1|P|2.3.1|\r";

/* The C conversion's answer and bytes are the class's for the message without its frame
 * (unframed, unframed_length), with the lookup order and with the dictionary's directory given. */
static void check_convert_as(const char* er7, size_t length, const char* unframed,
                             size_t unframed_length, const char* dictionary_directory) {
  /* Start as null because the class and both C calls may leave no document, and all three are
     released at the end. */
  char *actual = NULL, *in_directory = NULL, *expected = NULL;
  size_t actual_length = 12345, in_directory_length = 12345, expected_length = 0;
  const int c_answer = hl7xml_convert(er7, length, &actual, &actual_length);
  const int directory_answer = hl7xml_convert_with_dictionary(er7, length, dictionary_directory,
                                                              &in_directory, &in_directory_length);
  /* Only the class gets the unframed text; the C functions get the bytes as the caller passed
     them. */
  const int class_answer = class_convert(unframed, unframed_length, &expected, &expected_length);
  /* The two C calls differ only in how the dictionary is found, so neither the answer nor the
     document may differ. */
  CHECK(c_answer == class_answer && directory_answer == class_answer, "convert");
  if (c_answer == 0 && actual != NULL && expected != NULL && in_directory != NULL) {
    CHECK(actual_length == expected_length && memcmp(actual, expected, actual_length + 1) == 0,
          "convert");
    CHECK(in_directory_length == expected_length &&
              memcmp(in_directory, expected, expected_length + 1) == 0,
          "convert_with_dictionary");
  } else {
    /* A refused conversion must clear the lengths too, which started at 12345. */
    CHECK(actual == NULL && actual_length == 0 && in_directory == NULL && in_directory_length == 0,
          "convert without a document");
  }
  hl7xml_free(actual);
  hl7xml_free(in_directory);
  free(expected);
}

/* For text without a frame both sides receive the same bytes. */
static void check_convert(const char* er7, size_t length, const char* dictionary_directory) {
  check_convert_as(er7, length, er7, length, dictionary_directory);
}

/* The C conversion drops the frame (and a byte order mark before it) that the class refuses:
 * a built message converts as its segments alone. */
static void check_convert_framed(const char* framed, const char* dictionary_directory) {
  static const char mark[] = "\xef\xbb\xbf";
  /* Searches from the end because the end block follows the last segment. */
  const char* end = strrchr(framed, 0x1c);
  /* The distance to the end block includes the start block, hence one less. For VT, "AB", CR, FS
     it is 4 - 1 = 3: "AB" and its CR. */
  const size_t segments = end != NULL ? (size_t)(end - framed) - 1 : strlen(framed) - 1;
  /* sizeof mark already counts the NUL that ends the joined text. */
  char* marked = malloc(strlen(framed) + sizeof mark);
  check_convert_as(framed, strlen(framed), framed + 1, segments, dictionary_directory);
  if (marked == NULL) return;
  strcpy(marked, mark);
  strcat(marked, framed);
  check_convert_as(marked, strlen(marked), framed + 1, segments, dictionary_directory);
  free(marked);
}

static void test_convert(const char* dictionary_directory) {
  char* xml = NULL;
  size_t m, length = 12345;
  for (m = 0; m < MESSAGE_COUNT; ++m) {
    if (messages[m] == NULL) continue;
    /* Framed messages are tried with and without their frame, the others only as they are. */
    if (messages[m][0] == 0x0b) {
      check_convert_framed(messages[m], dictionary_directory);
      /* The converter takes ER7 text from MSH on: the built messages without their start block. */
      check_convert(messages[m] + 1, strlen(messages[m] + 1), dictionary_directory);
    } else {
      check_convert(messages[m], strlen(messages[m]), dictionary_directory);
    }
  }
  CHECK(hl7xml_convert(messages[0], strlen(messages[0]), &xml, &length) == 0 &&
            strstr(xml, "<ORU_R01") != NULL && length == strlen(xml),
        "the built ORU^R01 converts with its frame");
  hl7xml_free(xml);
  /* The Latin-1 name: the document declares its character set. */
  CHECK(hl7xml_convert(messages[0] + 1, strlen(messages[0] + 1), &xml, &length) == 0 &&
            strstr(xml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ORU_R01") == xml &&
            length == strlen(xml),
        "the built ORU^R01 converts");
  hl7xml_free(xml);
  /* The length is optional here as well. */
  CHECK(hl7xml_convert(header_only, strlen(header_only), &xml, NULL) == 0 && xml != NULL,
        "convert without length");
  hl7xml_free(xml);
  /* xml still holds the pointer just released, so finding null proves that the refusal reset it. */
  CHECK(hl7xml_convert(NULL, 9, &xml, &length) == 1 && xml == NULL && length == 0,
        "convert null text");
  CHECK(hl7xml_convert(header_only, 0, &xml, &length) == 1 && xml == NULL && length == 0,
        "convert no bytes");
  /* Without a place for the document the call is refused, and the length is still set to 0. */
  CHECK(hl7xml_convert(header_only, strlen(header_only), NULL, &length) == 1 && length == 0,
        "convert into no pointer");
  /* A directory that was named but lacks the dictionary is an error; header_only itself converts,
     as shown above. */
  CHECK(hl7xml_convert_with_dictionary(header_only, strlen(header_only), "no-such-directory", &xml,
                                       &length) == 1 &&
            xml == NULL,
        "convert with a directory lacking the dictionary");
  {
    char report[256];
    /* Filled with guards, so the searches below see only what the call wrote. */
    memset(report, GUARD, sizeof report);
    CHECK(hl7xml_convert_with_report(header_only, strlen(header_only), "no-such-directory", &xml,
                                     &length, report, sizeof report) == 1 &&
              xml == NULL && strstr(report, "no-such-directory") != NULL,
          "convert_with_report names the missing dictionary");
    /* A null directory is accepted, and the report of the failed call before must be emptied. */
    CHECK(hl7xml_convert_with_report(header_only, strlen(header_only), NULL, &xml, &length, report,
                                     sizeof report) == 0 &&
              xml != NULL && report[0] == '\0',
          "convert_with_report of a message kept whole");
    hl7xml_free(xml);
  }
}

/* The C conversion writes nothing on standard output, where the class echoes every element.
 * Standard output stays in the file afterwards: this runs last. */
static void test_convert_writes_no_echo(void) {
  const char* const file_name = "capi_stdout.txt";
  char* xml = NULL;
  size_t length = 0;
  long c_bytes, class_bytes;
  FILE* file;
  fflush(stdout);
  /* On failure the test ends here, since sizes measured in the file would mean nothing. */
  if (freopen(file_name, "w", stdout) == NULL) {
    CHECK(0, "standard output to a file");
    return;
  }
  hl7xml_convert(header_only, strlen(header_only), &xml, &length);
  hl7xml_free(xml);
  /* Any echo still buffered must reach the file before its size is taken. */
  fflush(stdout);
  file = fopen(file_name, "rb");
  CHECK(file != NULL && fseek(file, 0, SEEK_END) == 0, "standard output file");
  c_bytes = file != NULL ? ftell(file) : -1;
  /* The same input goes through the class as a counter-test: if its echo did not show up in the
     file, an empty file would prove nothing about the C function. */
  class_convert(header_only, strlen(header_only), &xml, &length);
  free(xml);
  fflush(stdout);
  /* Seeks to the end again through the same handle to see what was added since the first
     measurement. */
  CHECK(file != NULL && fseek(file, 0, SEEK_END) == 0, "standard output file");
  class_bytes = file != NULL ? ftell(file) : -1;
  if (file != NULL) fclose(file);
  /* A file that could not be opened gives -1, which fails this check and the next. */
  CHECK(c_bytes == 0, "convert writes no echo");
  CHECK(class_bytes > 0, "the class's echo reaches the file");
}

/* Escaping and unescaping: the whole result when it fits with its NUL, else the empty text and
 * the length it needs; never a byte past out_size (guard bytes). */
struct escape_row {
  const char* plain;
  /* Stands beside the text because hl7xml_escape takes a length, not a NUL-terminated string. */
  size_t plain_length;
  /* Order: field, component, repetition, escape, subcomponent. Null means the usual |^~\&. */
  const char* delimiters;
  const char* escaped;
};

static void check_fits(size_t (*transform)(const char*, size_t, const char*, char*, size_t),
                       const char* in, size_t in_length, const char* delimiters,
                       const char* expected, const char* name) {
  /* Limits expected to 62 characters, because the byte after its NUL is inspected too. */
  char out[64];
  const size_t expected_length = strlen(expected);
  memset(out, GUARD, sizeof out);
  /* Exactly enough room: the text and its NUL fit, and the next byte keeps its guard. */
  CHECK(transform(in, in_length, delimiters, out, expected_length + 1) == expected_length &&
            memcmp(out, expected, expected_length + 1) == 0 && out[expected_length + 1] == GUARD,
        name);
  /* The second round would offer size 0, where not even the empty text can be written. */
  if (expected_length == 0) return;
  memset(out, GUARD, sizeof out);
  /* One byte too few gives the empty text, not a cut one, so no escape sequence is left half
     written. The length needed is returned all the same. */
  CHECK(transform(in, in_length, delimiters, out, expected_length) == expected_length &&
            out[0] == '\0' && out[1] == GUARD,
        name);
}

static void test_escaping(void) {
  static const struct escape_row rows[] = {
      {"Doe^Jane|x", 10, NULL, "Doe\\S\\Jane\\F\\x"},
      {"a\r\tb", 4, NULL, "a\\X0D\\\\X09\\b"},
      {"a#b@", 4, "#$*@%", "a@F@b@E@"},
      {"", 0, NULL, ""},
  };
  size_t r;
  char out[8];
  for (r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    check_fits(hl7xml_escape, rows[r].plain, rows[r].plain_length, rows[r].delimiters,
               rows[r].escaped, "escape");
    /* check_fits measures the expected text with strlen, so a plain text containing a NUL could
       not be checked in this direction. */
    if (strlen(rows[r].plain) == rows[r].plain_length) {
      check_fits(hl7xml_unescape, rows[r].escaped, strlen(rows[r].escaped), rows[r].delimiters,
                 rows[r].plain, "unescape");
    }
  }
  CHECK(hl7xml_escape(NULL, 5, NULL, out, sizeof out) == 0 && out[0] == '\0', "escape null");
  CHECK(hl7xml_unescape("\\F\\", 3, NULL, NULL, 0) == 1, "unescape into no buffer");
  /* G is no hex digit, so the sequence is kept as text instead of being decoded in part. */
  check_fits(hl7xml_unescape, "a\\X4G\\b", 7, NULL, "a\\X4G\\b", "a bad second hex digit");
  /* The sixth delimiter is not escaped: the '#' passes through while '|' still becomes \F\. */
  check_fits(hl7xml_escape, "a|b#", 4, "|^~\\&#", "a\\F\\b#", "a truncation character");
  check_fits(hl7xml_escape, "a|b&", 4, "^~\\&#", "a\\F\\b\\T\\", "four encoding characters");
}

static void test_version(void) {
  /* Fails when the header and the library linked in come from different versions. */
  CHECK(strcmp(hl7xml_version(), HL7XML_VERSION_STRING) == 0, "version");
}

/* MSH-10 is the header's, MSA-2 the acknowledged message's; generated ids differ and fit. */
static void test_builders_with_header(void) {
  /* The second member is null, and the check below expects 4726 in its place in MSH-4. */
  struct hl7xml_header header = {"LAB-IF", NULL, "LIS", "CENTRAL", "OWN-1"};
  char first[HL7XML_CONTROL_ID_SIZE], second[HL7XML_CONTROL_ID_SIZE];
  size_t length = 0;
  char* ack = hl7xml_build_ack_with_header(&header, "R01", "THEIRS-9", "AA", "", 0, &length);
  /* Compares 34 characters, from the start block to the separator after CENTRAL. */
  CHECK(ack != NULL && strncmp(ack, "\vMSH|^~\\&|LAB-IF|4726|LIS|CENTRAL|", 34) == 0, "header");
  CHECK(ack != NULL && strstr(ack, "|ACK^R01|OWN-1|P|") != NULL, "header MSH-10");
  CHECK(ack != NULL && strstr(ack, "\rMSA|AA|THEIRS-9|") != NULL, "header MSA-2");
  CHECK(ack != NULL && length == strlen(ack), "header length");
  hl7xml_free(ack);
  CHECK(hl7xml_new_control_id(first, sizeof first) > 0, "control id");
  CHECK(hl7xml_new_control_id(second, sizeof second) == strlen(second), "control id length");
  /* Both ids are made one right after the other, so a clock reading alone might not tell them
     apart. */
  CHECK(strcmp(first, second) != 0, "control ids differ");
  /* One byte below the required size must give 0 instead of a shortened id, which might no longer
     be unique. */
  CHECK(hl7xml_new_control_id(first, HL7XML_CONTROL_ID_SIZE - 1) == 0, "control id size");
}

/* argv[1]: the directory of the shipped dictionary. */
/* ---- what a record cannot hold ----------------------------------------------------------------
 */

static const struct {
  const char* field;
  /* The index of an item, or -1 for none. It appears in the error only for fields of an item:
     PatientName with 7 is reported without it. */
  int item;
  /* Characters for a text field, but the number of items for Items. BirthDate is a number and
     accepts any length. */
  size_t length;
  /* 1 if it fits, 0 if not, -1 for a field name that is unknown or null. A text field holds one
     character less than its width: PatientName is 50 wide and holds 49. */
  int fits;
  const char* error;
} field_fits_rows[] = {
    {"PatientName", -1, 49, 1, ""},
    {"PatientName", -1, 60, 0, "PatientName: 60 characters, the field holds 49"},
    {"FillerOrderNo", -1, 41, 0, "FillerOrderNo: 41 characters, the field holds 30"},
    {"ResultValue", 3, 13, 0, "Items[3].ResultValue: 13 characters, the field holds 12"},
    {"ResultValue", 3, 12, 1, ""},
    {"BirthDate", -1, 1000, 1, ""},
    {"Items", -1, 50, 1, ""},
    {"Items", -1, 51, 0, "Items: 51 items, a record holds 50"},
    {"ResultValue", -1, 20, 0, "ResultValue: 20 characters, the field holds 12"},
    {"PatientName", 7, 60, 0, "PatientName: 60 characters, the field holds 49"},
    {"Colour", -1, 1, -1, ""},
    {NULL, -1, 1, -1, ""},
};

static void test_field_fits(void) {
  size_t row;
  for (row = 0; row < sizeof field_fits_rows / sizeof field_fits_rows[0]; ++row) {
    /* The '#' must disappear even when the field fits, as the expected error is then empty. */
    char error[TEXT_SIZE] = "#";
    const char* name = field_fits_rows[row].field != NULL ? field_fits_rows[row].field : "null";
    CHECK(hl7xml_field_fits(field_fits_rows[row].field, field_fits_rows[row].item,
                            field_fits_rows[row].length, error,
                            sizeof error) == field_fits_rows[row].fits,
          name);
    CHECK(strcmp(error, field_fits_rows[row].error) == 0, name);
  }
  CHECK(hl7xml_field_fits("PatientName", -1, 60, NULL, 0) == 0, "no error buffer");
}

static void test_check_sample(void) {
  struct hl7xml_sample sample = filled_sample();
  char error[TEXT_SIZE] = "#";
  /* filled_sample's Sex fills its field without NUL: sent whole, read back cut */
  CHECK(hl7xml_check_sample(&sample, error, sizeof error) == 0, "unterminated sex");
  CHECK(strcmp(error, "Sex: 11 characters, the field holds 10") == 0, error);
  /* Ten characters and a NUL fill the 11 bytes exactly, so the record now passes. */
  sample.Sex[10] = '\0';
  CHECK(hl7xml_check_sample(&sample, error, sizeof error) == 1 && error[0] == '\0', "filled");
  CHECK(hl7xml_check_sample(NULL, error, sizeof error) == 1, "null sample");
  /* Counting has to stop at the field's width, since no NUL ends the name. */
  memset(sample.PatientName, 'x', sizeof sample.PatientName);
  CHECK(hl7xml_check_sample(&sample, error, sizeof error) == 0, "unterminated name");
  CHECK(strcmp(error, "PatientName: 50 characters, the field holds 49") == 0, error);
  /* Repaired first, so that the item's field is the only one left to report. */
  sample.PatientName[49] = '\0';
  memset(sample.Items[1].Units, 'u', sizeof sample.Items[1].Units);
  CHECK(hl7xml_check_sample(&sample, error, sizeof error) == 0, "unterminated item field");
  CHECK(strcmp(error, "Items[1].Units: 20 characters, the field holds 19") == 0, error);
  sample.ItemCount = 1; /* Items[1] is not sent */
  CHECK(hl7xml_check_sample(&sample, error, sizeof error) == 1, "unsent item");
  /* One more than Items has places for. The count must be reported although Items[1].Units is
     still too long. */
  sample.ItemCount = 51;
  CHECK(hl7xml_check_sample(&sample, error, sizeof error) == 0, "51 items");
  CHECK(strcmp(error, "Items: 51 items, a record holds 50") == 0, error);
}

static void test_readers_with_report(void) {
  /* The name has 52 letters for a field holding 49, and the second result 14 digits for one
     holding 12; everything else fits. */
  static const char oru[] =
      "MSH|^~\\&|LIS|LAB|||20240101||ORU^R01|S1|P|2.3.1\rPID|1||P1||"
      "Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\rOBR|1||S1\r"
      "OBX|1|NM|GLU|Glucose|5.6\rOBX|2|NM|WBC|White|12345678901234\r";
  struct hl7xml_sample sample, plain;
  char report[TEXT_SIZE] = "#";
  int continuation = -1, plain_continuation = -1;
  plain.Sex[0] = '\0';
  CHECK(hl7xml_parse_with_report(oru, &sample, &continuation, report, sizeof report) == 1,
        "parse with report");
  CHECK(hl7xml_parse(oru, &plain, &plain_continuation) == 1, "parse");
  /* Asking for a report must not change what is stored. */
  CHECK(memcmp(&sample, &plain, sizeof sample) == 0, "the same record");
  /* The report counts segments from 1, so OBX[2] is the segment stored as Items[1]. */
  CHECK(strcmp(report,
               "PID-5 \"Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\" stored as "
               "\"Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw\": its record field holds 49 "
               "characters\n"
               "OBX[2]-5 \"12345678901234\" stored as \"123456789012\": its record field holds 12 "
               "characters\n") == 0,
        report);
  /* The report of the previous call must be cleared, not added to. */
  CHECK(hl7xml_parse_with_report("MSH|^~\\&|||||||ORU^R01|1\rPID|1||P1\r", &sample, NULL, report,
                                 sizeof report) == 1 &&
            report[0] == '\0',
        "nothing cut");
  CHECK(hl7xml_parse_with_report(NULL, &sample, NULL, report, sizeof report) == 0, "null message");
  {
    size_t length = 0;
    /* plain already holds the cut values, so reading them back cannot cut them again. */
    char* xml = hl7xml_build_oru_r01_xml(&plain, 1, &length);
    struct hl7xml_sample from_xml;
    /* xml + 1 passes the text without its first byte; the original pointer is kept for the
       release. */
    hl7xml_read_oru_r01_xml_with_report(xml + 1, &from_xml, report, sizeof report);
    CHECK(report[0] == '\0', report); /* built from a record: everything fits */
    hl7xml_free(xml);
    xml = hl7xml_build_dsr_q03_xml(1, "OK", "S1", &plain, "", "", &length);
    CHECK(hl7xml_read_dsr_q03_xml_with_report(xml + 1, &from_xml, report, sizeof report) == 1,
          "dsr xml");
    CHECK(report[0] == '\0', report);
    hl7xml_free(xml);
  }
}

static void test_next_message(void) {
  static const char file[] =
      "\xef\xbb\xbf"
      "FHS|^~\\&\rBHS|^~\\&\rMSH|^~\\&|A\rPID|1\r\r"
      "MSH|^~\\&|B\nPID|2\nBTS|2\rFTS|1\r";
  /* The file and batch segments and the empty line belong to no message, while each message keeps
     its own segment ends. */
  static const char* const expected[] = {"MSH|^~\\&|A\rPID|1\r", "MSH|^~\\&|B\nPID|2\n"};
  /* offset starts at 0 and is moved on by each call; handing it back unchanged is what makes the
     loop advance. */
  size_t offset = 0, length = 99, count = 0;
  char* message;
  while ((message = hl7xml_next_message(file, sizeof file - 1, &offset, &length)) != NULL) {
    /* count < 2 is tested first so that an unexpected third message does not read past expected. */
    CHECK(count < 2 && length == strlen(expected[count]) && strcmp(message, expected[count]) == 0,
          "next message");
    ++count;
    hl7xml_free(message);
  }
  /* The trailing segments are consumed as well, so offset reaches the end of the file. */
  CHECK(count == 2 && offset == sizeof file - 1 && length == 0, "every message, then none");
  offset = 0;
  CHECK(hl7xml_next_message(NULL, 5, &offset, &length) == NULL && length == 0, "null text");
  /* Without an offset there is no position to start from, so nothing is returned. */
  CHECK(hl7xml_next_message(file, sizeof file - 1, NULL, NULL) == NULL, "null offset");
  offset = 0;
  /* Line ends alone give no message but are consumed, so a caller's loop still reaches the end. */
  CHECK(hl7xml_next_message("\r\n", 2, &offset, NULL) == NULL && offset == 2, "no message");
}

int main(int argc, char** argv) {
  /* Needs the dictionary's directory for test_convert; exit status 2 sets a wrong call apart from
     failed checks. */
  if (argc < 2) {
    fprintf(stderr, "usage: capi_c_test <dictionary directory>\n");
    return 2;
  }
  test_layout();
  test_version();
  test_escaping();
  test_builders();
  test_builders_with_header();
  /* Has to come before the four tests that walk the messages array; test_convert is the last to
     use it. */
  build_messages();
  test_text_readers();
  test_number_and_sample_readers();
  test_to_er7();
  test_convert(argv[1]);
  release_messages();
  /* Standard output stays redirected from here on. The tests after it report on standard error,
     and the closing line goes to the file. */
  test_convert_writes_no_echo();
  test_field_fits();
  test_check_sample();
  test_readers_with_report();
  test_next_message();
  if (failures > 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("every check passed\n");
  return 0;
}
