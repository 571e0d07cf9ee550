/* The C interface of hl7xml: plain types, explicit buffer sizes and one allocator, for hosts that
 * cannot call the C++ class (other compilers, C#, Delphi, Python).
 *
 * Every function is total and lets no exception out. The texts are the bytes that the class
 * CHL7XML gives for the same inputs.
 * Builders take a null text argument as the empty text and a null record as the zero-filled one.
 * They return a new NUL-terminated buffer, owned by the caller and released once with
 * hl7xml_free, and store its length (NUL excluded) when length is not null; null only when the
 * heap has no block to give.
 * Readers write each text into a caller buffer of the given size: never past it, always
 * NUL-terminated, cut to size - 1 bytes when longer. A null buffer or a size of 0 receives
 * nothing. What the message does not carry reads as the empty text or 0, and so does everything
 * when the message is null. */
#ifndef HL7XML_C_H_
#define HL7XML_C_H_

#include <stddef.h>
#include <stdint.h>

/* The version of these declarations (hl7xml_version() gives the loaded library's), written here
 * so that the header stands alone; the build checks them against the project's version. */
#define HL7XML_VERSION_MAJOR 1
#define HL7XML_VERSION_MINOR 0
#define HL7XML_VERSION_PATCH 0
#define HL7XML_VERSION_STRING "1.0.0"

/* Every function is __cdecl on Windows, whatever the host compiler's default: the caller pops the
 * arguments, and the DLL exports the names undecorated, in the 32-bit DLL too.
 * HL7XML_STATIC: linked from a static archive (the library's own tests). */
#if defined(_WIN32)
#define HL7XML_C_CALL __cdecl
#else
#define HL7XML_C_CALL
#endif
#if defined(HL7XML_STATIC)
#define HL7XML_C_API HL7XML_C_CALL
#elif defined(_WIN32)
#if defined(HL7XML_BUILDING)
#define HL7XML_C_API __declspec(dllexport) HL7XML_C_CALL
#else
#define HL7XML_C_API __declspec(dllimport) HL7XML_C_CALL
#endif
#elif defined(__GNUC__)
#define HL7XML_C_API __attribute__((visibility("default")))
#else
#define HL7XML_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Records: byte for byte the class's _HL7ItemInfo and _HL7SamInfo. Text fields hold
 * NUL-terminated 8-bit text (at most width - 1 characters); integers are signed 32-bit.
 * --------------------------------------------------------------------------------------------- */

enum { HL7XML_SAMPLE_ITEMS = 50 };

/* One result item (an OBX of ORU^R01) or one requested test (a DSP item line of DSR^Q03):
 * 137 bytes. */
struct hl7xml_item {
  char ItemCode[20];
  char ItemName[50];
  char AccessChecks[10];
  char ResultValue[13];
  char Units[20];
  char ReferenceRange[24];
};

/* A whole sample, ItemCount of its Items used: 7360 bytes, the last 2 of them padding. */
struct hl7xml_sample {
  char FillerOrderNo[31];
  char PlacerOrderNo[31];
  char SpecimenSource[21];
  char PatientName[50];
  char Sex[11];
  int32_t BirthDate;
  int32_t CountyCode;
  char PatientIdExternal[50];
  char PatientIdInternal[50];
  char AlternatePatientId[50];
  char CallbackPhone[50];
  char OrderingProvider[30];
  char ResponsibleObserver[30];
  char ClinicalInfo[52];
  int32_t ItemCount;
  struct hl7xml_item Items[HL7XML_SAMPLE_ITEMS];
  char ObservationTime[20];
  char Priority[20];
};

/* The layout on every target, 32-bit and 64-bit alike: natural alignment (each int32_t at an
 * offset that is a multiple of 4, which the fields before it give without padding), no packing
 * pragma. A compiler that lays the records out otherwise stops here. */
#if defined(__cplusplus)
#define HL7XML_C_LAYOUT(name, holds) static_assert(holds, #name)
#else
#define HL7XML_C_LAYOUT(name, holds) typedef char hl7xml_layout_##name[(holds) ? 1 : -1]
#endif
HL7XML_C_LAYOUT(item_size, sizeof(struct hl7xml_item) == 137);
HL7XML_C_LAYOUT(item_units, offsetof(struct hl7xml_item, Units) == 93);
HL7XML_C_LAYOUT(sample_birth_date, offsetof(struct hl7xml_sample, BirthDate) == 144);
HL7XML_C_LAYOUT(sample_county_code, offsetof(struct hl7xml_sample, CountyCode) == 148);
HL7XML_C_LAYOUT(sample_patient_id, offsetof(struct hl7xml_sample, PatientIdExternal) == 152);
HL7XML_C_LAYOUT(sample_item_count, offsetof(struct hl7xml_sample, ItemCount) == 464);
HL7XML_C_LAYOUT(sample_items, offsetof(struct hl7xml_sample, Items) == 468);
HL7XML_C_LAYOUT(sample_observation_time, offsetof(struct hl7xml_sample, ObservationTime) == 7318);
HL7XML_C_LAYOUT(sample_priority, offsetof(struct hl7xml_sample, Priority) == 7338);
HL7XML_C_LAYOUT(sample_size, sizeof(struct hl7xml_sample) == 7360);
#undef HL7XML_C_LAYOUT

/* The text buffer size that holds any value the ACK reader gives (80 characters and the NUL). */
enum { HL7XML_ACK_TEXT_SIZE = 81 };

/* ---------------------------------------------------------------------------------------------
 * Library: version and the one allocator
 * --------------------------------------------------------------------------------------------- */

/* HL7XML_VERSION_STRING of the loaded library; a constant text, not to be released. */
HL7XML_C_API const char* hl7xml_version(void);

/* Releases a buffer that a function of this interface returned; null is ignored. */
HL7XML_C_API void hl7xml_free(void* buffer);

/* ---------------------------------------------------------------------------------------------
 * Builders, ER7: framed messages (0x0B, segments, 0x1C 0x0D)
 * --------------------------------------------------------------------------------------------- */

HL7XML_C_API char* hl7xml_build_oru_r01(const struct hl7xml_sample* sample, int set_id,
                                        size_t* length);
HL7XML_C_API char* hl7xml_build_ack(const char* trigger_event, const char* control_id,
                                    const char* code, const char* text, int error_condition,
                                    size_t* length);
HL7XML_C_API char* hl7xml_build_qry_q02(int query_id, const char* sample_id, const char* start_time,
                                        const char* end_time, const char* control_id,
                                        size_t* length);
/* ER7 has no place for the trigger event that names the XML document's root. */
HL7XML_C_API char* hl7xml_build_qck_q02(const char* control_id, const char* status, size_t* length);
HL7XML_C_API char* hl7xml_build_dsr_q03(int query_id, const char* status, const char* sample_id,
                                        const struct hl7xml_sample* sample, const char* start_time,
                                        const char* end_time, size_t* length);

/* ---------------------------------------------------------------------------------------------
 * Builders, ER7, with the header a LIS routes by: the same messages as above with MSH-3 to MSH-6
 * and MSH-10 taken from a struct hl7xml_header
 * --------------------------------------------------------------------------------------------- */

/* The routing fields of an MSH. A null text keeps what the builder above writes: "zavo" in MSH-3,
 * "4726" in MSH-4, nothing in MSH-5 and MSH-6. A null control_id is replaced by a new one from
 * hl7xml_new_control_id; a null header pointer is a header of null texts. Texts go in unchanged,
 * like every text of the builders (components such as "LIS^1.2.3^ISO" are the caller's to
 * write). The texts are only read during the call. */
struct hl7xml_header {
  const char* sending_application;   /* MSH-3 */
  const char* sending_facility;      /* MSH-4 */
  const char* receiving_application; /* MSH-5 */
  const char* receiving_facility;    /* MSH-6 */
  const char* control_id;            /* MSH-10 */
};

/* The size of a buffer that holds any control id of hl7xml_new_control_id, NUL included. */
enum { HL7XML_CONTROL_ID_SIZE = 21 };

/* Writes a new message control id into buffer (at most 20 characters and the NUL, from the time,
 * the process id and a counter: never the same twice within the process) and returns its length;
 * 0 and nothing written when buffer is null or size is below HL7XML_CONTROL_ID_SIZE. Safe to call
 * from several threads. */
HL7XML_C_API size_t hl7xml_new_control_id(char* buffer, size_t size);

/* As hl7xml_build_oru_r01, whose MSH-10 would be the FillerOrderNo. */
HL7XML_C_API char* hl7xml_build_oru_r01_with_header(const struct hl7xml_header* header,
                                                    const struct hl7xml_sample* sample, int set_id,
                                                    size_t* length);
/* As hl7xml_build_ack: control_id is the acknowledged message's (MSA-2), the header's is the
 * ACK's own (MSH-10). */
HL7XML_C_API char* hl7xml_build_ack_with_header(const struct hl7xml_header* header,
                                                const char* trigger_event, const char* control_id,
                                                const char* code, const char* text,
                                                int error_condition, size_t* length);
/* As hl7xml_build_qry_q02, the control id taken from the header. */
HL7XML_C_API char* hl7xml_build_qry_q02_with_header(const struct hl7xml_header* header,
                                                    int query_id, const char* sample_id,
                                                    const char* start_time, const char* end_time,
                                                    size_t* length);
/* control_id is the query's (MSA-2), the header's is the QCK's own (MSH-10). */
HL7XML_C_API char* hl7xml_build_qck_q02_with_header(const struct hl7xml_header* header,
                                                    const char* control_id, const char* status,
                                                    size_t* length);
/* As hl7xml_build_dsr_q03: MSA-2 stays the FillerOrderNo, as the class writes it. */
HL7XML_C_API char* hl7xml_build_dsr_q03_with_header(const struct hl7xml_header* header,
                                                    int query_id, const char* status,
                                                    const char* sample_id,
                                                    const struct hl7xml_sample* sample,
                                                    const char* start_time, const char* end_time,
                                                    size_t* length);

/* ---------------------------------------------------------------------------------------------
 * Builders, XML: framed documents (0x0B, document, 0x0D 0x1C 0x0D)
 * --------------------------------------------------------------------------------------------- */

HL7XML_C_API char* hl7xml_build_oru_r01_xml(const struct hl7xml_sample* sample, int set_id,
                                            size_t* length);
HL7XML_C_API char* hl7xml_build_ack_xml(const char* trigger_event, size_t* length);
HL7XML_C_API char* hl7xml_build_qry_q02_xml(int query_id, const char* sample_id,
                                            const char* start_time, const char* end_time,
                                            size_t* length);
HL7XML_C_API char* hl7xml_build_qck_q02_xml(const char* trigger_event, const char* status,
                                            size_t* length);
HL7XML_C_API char* hl7xml_build_dsr_q03_xml(int query_id, const char* status, const char* sample_id,
                                            const struct hl7xml_sample* sample,
                                            const char* start_time, const char* end_time,
                                            size_t* length);

/* ---------------------------------------------------------------------------------------------
 * Readers of received messages, with or without the frame
 * --------------------------------------------------------------------------------------------- */

/* "TYPE_EVENT" from MSH-9 of ER7 text ("_" when it has none; empty for a null message). */
HL7XML_C_API void hl7xml_message_type(const char* message, char* type, size_t type_size);

/* ER7 DSR^Q03 or ORU^R01 into the zeroed record, DSC-1 into continuation (0 without one).
 * 1 when read; 0 when MSH-9 names another message, or message or sample is null. */
HL7XML_C_API int hl7xml_parse(const char* message, struct hl7xml_sample* sample, int* continuation);
/* XML DSR^Q03 into the zeroed record: 1 when read; 0, the record zero, unless the text holds a
   DSR_Q03 element that the XML library reads to its end. */
HL7XML_C_API int hl7xml_read_dsr_q03_xml(const char* message, struct hl7xml_sample* sample);
/* XML ORU^R01 into the zeroed record. */
HL7XML_C_API void hl7xml_read_oru_r01_xml(const char* message, struct hl7xml_sample* sample);

/* ER7 ACK^R01: MSA-2, MSA-1, MSA-3 (each at most 80 characters) and MSA-6. */
HL7XML_C_API void hl7xml_read_ack(const char* message, char* control_id, size_t control_id_size,
                                  char* code, size_t code_size, char* text, size_t text_size,
                                  int* error_condition);
/* ER7 QCK^Q02: MSH-10 and QAK-2. */
HL7XML_C_API void hl7xml_read_qck_q02(const char* message, char* control_id, size_t control_id_size,
                                      char* status, size_t status_size);
/* XML QCK^Q02 (or any XML message with a QAK): QAK.2. */
HL7XML_C_API void hl7xml_read_qck_q02_xml(const char* message, char* status, size_t status_size);
/* ER7 QRY^Q02: MSH-10, QRD-8, QRF-2 and QRF-3. */
HL7XML_C_API void hl7xml_read_qry_q02(const char* message, char* control_id, size_t control_id_size,
                                      char* sample_id, size_t sample_id_size, char* start_time,
                                      size_t start_time_size, char* end_time, size_t end_time_size);
/* XML QRY^Q02: QRD.8, QRF.2 and QRF.3. */
HL7XML_C_API void hl7xml_read_qry_q02_xml(const char* message, char* sample_id,
                                          size_t sample_id_size, char* start_time,
                                          size_t start_time_size, char* end_time,
                                          size_t end_time_size);

/* ---------------------------------------------------------------------------------------------
 * Conversions
 * --------------------------------------------------------------------------------------------- */

/* ER7 text (length bytes from MSH on; an MLLP frame around it and a UTF-8 byte order mark are
 * dropped first, so a message just built converts) as HL7 v2 XML, with no echo on standard output:
 * 0 and a new buffer in *xml holding the document (its length in *xml_length), or 1 and *xml
 * null when there is no document. The dictionary is the first hl7v2xml.dat found in the current
 * directory, in $HL7XML_DICTIONARY_DIR, then in the data directory installed with the library. */
HL7XML_C_API int hl7xml_convert(const char* er7, size_t length, char** xml, size_t* xml_length);
/* The same with the dictionary taken from dictionary_directory alone (null or empty: the lookup
 * above). */
HL7XML_C_API int hl7xml_convert_with_dictionary(const char* er7, size_t length,
                                                const char* dictionary_directory, char** xml,
                                                size_t* xml_length);

/* The same as hl7xml_convert_with_dictionary, and a report of what the conversion could not
 * keep, one line each ("OBX.19: beyond the v2.3.1 definition of OBX"), written into report like
 * every reader's text (report_size bytes at most, NUL-terminated; empty when everything was
 * kept). When no dictionary is found, the result is 1 and the report names the places looked in. */
HL7XML_C_API int hl7xml_convert_with_report(const char* er7, size_t length,
                                            const char* dictionary_directory, char** xml,
                                            size_t* xml_length, char* report, size_t report_size);

/* Any HL7 v2 XML message (xml holds length bytes) as ER7 text in a new buffer: 0x0B, the
 * segments each ended by CR, then 0x1C; every segment element, each value at the place its
 * element's name numbers, repetitions joined with the document's delimiters, texts escaped.
 * The buffer is empty (*er7_length 0) when the text is no well-formed XML message that ER7 can
 * carry. */
HL7XML_C_API char* hl7xml_to_er7(const char* xml, size_t length, size_t* er7_length);

/* ---------------------------------------------------------------------------------------------
 * HL7 escaping of one value. delimiters: the five encoding characters in MSH-1, MSH-2 order
 * (field, component, repetition, escape, subcomponent); null, shorter than five, or the standard
 * MSH-2 alone ("^~\\&", "^~\\&#" with a truncation character): "|^~\\&".
 * Both write the whole result and its NUL into out and return its length, when it fits in
 * out_size bytes; when it does not, they write the empty text (never a cut sequence) and still
 * return the length it needs, so a result >= out_size means "did not fit".
 * --------------------------------------------------------------------------------------------- */

/* text (length bytes) with every delimiter as its sequence (\F\ \S\ \R\ \E\ \T\), CR and LF as
 * \X0D\ and \X0A\, any other byte below 0x20 and DEL as \Xhh\. */
HL7XML_C_API size_t hl7xml_escape(const char* text, size_t length, const char* delimiters,
                                  char* out, size_t out_size);
/* The inverse: \F\ \S\ \R\ \E\ \T\ and \Xhh..\ decoded (a decoded NUL included: use the length);
 * any other or broken sequence stays as it stands. Never longer than text. */
HL7XML_C_API size_t hl7xml_unescape(const char* text, size_t length, const char* delimiters,
                                    char* out, size_t out_size);

/* ---------------------------------------------------------------------------------------------
 * The MLLP link: a client that sends one message at a time and waits for its own answer (the
 * first frame whose MSA-2 is the message's MSH-10 and whose MSH-9 is an ACK, with or without a
 * trigger event, or a QCK^Q02 for a QRY^Q02; other frames are passed over). One link per
 * thread; every wait is bounded by a timeout in milliseconds (more than 0).
 * --------------------------------------------------------------------------------------------- */

struct hl7xml_link; /* opaque */

/* Connects to host ("127.0.0.1", "::1", "localhost", a name) and port (1 to 65535) within
 * timeout_ms: a new link, released with hl7xml_link_close, or null with the reason in error
 * (error_size bytes at most, NUL-terminated, like every reader's text). */
HL7XML_C_API struct hl7xml_link* hl7xml_link_connect(const char* host, int port, int timeout_ms,
                                                     char* error, size_t error_size);
/* Sends the message (length bytes, framed or not) and waits up to timeout_ms (0 or less: the
 * link's timeout) for its answer: 0 accepted (MSA-1 AA or CA), 1 error (AE, CE or another
 * code), 2 rejected (AR or CR), -1 no answer (transport failure or timeout; the reason by
 * hl7xml_link_error, the connection closed and opened again by the next send). When answer is
 * not null it receives the answer without its frame in a new buffer (hl7xml_free), null with -1;
 * answer_length its length. */
HL7XML_C_API int hl7xml_link_send(struct hl7xml_link* link, const char* message, size_t length,
                                  int timeout_ms, char** answer, size_t* answer_length);
/* Why the last call on the link failed; "" after a success. Valid until the next call. */
HL7XML_C_API const char* hl7xml_link_error(const struct hl7xml_link* link);
/* Closes the connection and releases the link; null is ignored. */
HL7XML_C_API void hl7xml_link_close(struct hl7xml_link* link);

/* TLS (1.2 or 1.3) for a link or an outbox's sending. Every text is a NUL-terminated file name
 * or name, null or "" for none. */
struct hl7xml_tls {
  const char* ca_file;     /* PEM file of the CAs that may issue the server's certificate;
                              none: those the system trusts */
  const char* cert_file;   /* this side's certificate chain (PEM), for mutual TLS */
  const char* key_file;    /* its unencrypted private key (PEM), with cert_file */
  const char* server_name; /* the name or IP address the server's certificate must carry;
                              none: the host connected to */
  int insecure;            /* not 0: the server's certificate is not checked at all (a test
                              peer only: anyone on the way can read and change the messages) */
};

/* hl7xml_link_connect speaking TLS as tls says (null: plain MLLP, as hl7xml_link_connect). A
 * certificate or key that cannot be loaded, or a handshake that fails (an unknown CA, a name
 * that does not match, an expired certificate, no client certificate, the protocol), is null
 * with the reason in error; never a fall back to plain text. */
HL7XML_C_API struct hl7xml_link* hl7xml_link_connect_tls(const char* host, int port, int timeout_ms,
                                                         const struct hl7xml_tls* tls, char* error,
                                                         size_t error_size);

/* ---------------------------------------------------------------------------------------------
 * The outbox: a SQLite file (WAL, synchronous=FULL) that keeps every message added until the LIS
 * has accepted or rejected it, across restarts and crashes; delivered at least once, in order.
 * One sender at a time per file.
 * --------------------------------------------------------------------------------------------- */

struct hl7xml_outbox; /* opaque */

/* hl7xml_outbox_send's results. */
enum {
  HL7XML_OUTBOX_DONE = 0,         /* every message settled, none rejected */
  HL7XML_OUTBOX_REJECTED = 1,     /* every message settled, some rejected (AR, CR) */
  HL7XML_OUTBOX_LOCKED = 2,       /* another sender has the file ("locked by process N") */
  HL7XML_OUTBOX_STORE_FAILED = 3, /* the file could not be read or written */
  HL7XML_OUTBOX_PENDING = 4       /* a message got no settling answer for retry_for_ms */
};

/* Opens the outbox file, creating it when absent: a new handle, released with
 * hl7xml_outbox_close, or null with the reason in error. */
HL7XML_C_API struct hl7xml_outbox* hl7xml_outbox_open(const char* path, char* error,
                                                      size_t error_size);
/* Stores one message (length bytes, framed or not; source names where it came from, null for
 * none), on disk when this returns: its id (from 1), or -1 for text that is no HL7 message or
 * a store that cannot be written (the reason by hl7xml_outbox_error). */
HL7XML_C_API int64_t hl7xml_outbox_add(struct hl7xml_outbox* outbox, const char* message,
                                       size_t length, const char* source);
/* Delivers the messages not yet settled to host:port, one at a time, each step within
 * timeout_ms: AA/CA accepts, AR/CR rejects and goes on, AE/CE or no answer sends it again after
 * a growing pause for up to retry_for_ms (HL7XML_OUTBOX_PENDING too for a host, port or timeout
 * out of range). With wait_for_lock not 0, waits while another sender
 * has the file. One of the HL7XML_OUTBOX_ results; accepted and rejected (either may be null)
 * receive the counts of this run. */
HL7XML_C_API int hl7xml_outbox_send(struct hl7xml_outbox* outbox, const char* host, int port,
                                    int timeout_ms, int retry_for_ms, int wait_for_lock,
                                    int64_t* accepted, int64_t* rejected);
/* hl7xml_outbox_send over TLS as tls says (null: plain MLLP). Settings that cannot be loaded are
 * HL7XML_OUTBOX_PENDING at once, nothing sent; a failed handshake is a failed attempt, retried
 * as any other, its reason by hl7xml_outbox_error. */
HL7XML_C_API int hl7xml_outbox_send_tls(struct hl7xml_outbox* outbox, const char* host, int port,
                                        int timeout_ms, int retry_for_ms, int wait_for_lock,
                                        const struct hl7xml_tls* tls, int64_t* accepted,
                                        int64_t* rejected);
/* Every stored message, one line each in order of delivery, its fields separated by tabs: id,
 * state (pending, sending, accepted, rejected), attempts, MSH-10, MSA-1 of the last answer,
 * added at, done at, last error (tabs and line breaks in a value as spaces). A new buffer
 * (hl7xml_free), its length in length; null when the store cannot be read. */
HL7XML_C_API char* hl7xml_outbox_list(struct hl7xml_outbox* outbox, size_t* length);
/* Why the last call on the outbox failed; "" after a success. Valid until the next call. */
HL7XML_C_API const char* hl7xml_outbox_error(const struct hl7xml_outbox* outbox);
/* Releases the handle; null is ignored. */
HL7XML_C_API void hl7xml_outbox_close(struct hl7xml_outbox* outbox);

/* ---------------------------------------------------------------------------------------------
 * Validation
 * --------------------------------------------------------------------------------------------- */

/* Checks one ER7 message (text, length bytes, framed or not) against the rules of its HL7
 * version (chosen by MSH-12 as the converter chooses its dictionary) and, when profile is not
 * null, against that JSON profile (NUL-terminated). Returns the number of errors found, and in
 * *report a new buffer (release with hl7xml_free) holding the report as JSON: {"version",
 * "structure", "messageType", "controlId", "errors", "warnings", "information", "findings":
 * [{"severity", "path", "rule", "value", "expected", "text", "profile"}]}. A bad profile returns
 * -1 with the report {"profileError": "<the key and what is wrong>"}. report may be null. */
HL7XML_C_API int hl7xml_validate(const char* text, size_t length, const char* profile,
                                 char** report);

/* ---------------------------------------------------------------------------------------------
 * Any ER7 message by path: parsed once, then each value read or written by a path SEG[n]-f[r].c.s
 * ("PID-5.1", "PID-3[2].1", "OBX[3]-5", "MSH-9.2", "ZPI-1"): [n] and [r] count from 1, a part not
 * given is the first. Delimiters come from MSH-1 and MSH-2; CR, LF or CR LF end segments.
 * --------------------------------------------------------------------------------------------- */

/* One parsed message, owned by the caller and released once with hl7xml_msg_free. */
struct hl7xml_msg;

/* The message in text (length bytes; an MLLP frame and a byte order mark around it dropped), or
 * null when it is no message (or text is null), with the reason written into error like every
 * reader's text. */
HL7XML_C_API struct hl7xml_msg* hl7xml_msg_parse(const char* text, size_t length, char* error,
                                                 size_t error_size);
/* The value at path, unescaped (the first subcomponent of what path names: PID-5 of Doe^John is
 * Doe), written whole with its NUL into out when it fits in out_size bytes, else the empty text;
 * returns its length either way, so a result >= out_size means "did not fit". "" where the
 * message carries nothing. (size_t)-1 for a bad path ("PID-0", "PID-5[0]", "PIDX-5") or a null
 * message or path. */
HL7XML_C_API size_t hl7xml_msg_get(const struct hl7xml_msg* m, const char* path, char* out,
                                   size_t out_size);
/* The same for the part path names, as written: a whole field unless a repetition, component or
 * subcomponent is given (PID-5 of Doe^John is Doe^John). */
HL7XML_C_API size_t hl7xml_msg_raw(const struct hl7xml_msg* m, const char* path, char* out,
                                   size_t out_size);
/* Segments of a name ("OBX"), fields of a segment ("OBX[2]"), repetitions of a field ("PID-3"),
 * components of a repetition ("PID-3[2]"), subcomponents of a component ("PID-3.4"); an empty
 * part has none. (size_t)-1 for a bad path. */
HL7XML_C_API size_t hl7xml_msg_count(const struct hl7xml_msg* m, const char* path);
/* Writes value (null: empty) over the part path names, escaped, creating the segment (after the
 * last of its name), field, repetition and component where needed: 0 done, -1 for a bad path or
 * MSH-1/MSH-2. Once a message is changed, hl7xml_msg_encode ends every segment with CR. */
HL7XML_C_API int hl7xml_msg_set(struct hl7xml_msg* m, const char* path, const char* value);
/* The same with value written as given: -1 also when it holds CR, LF or a separator of its
 * level or above (a field's value may hold components, a component's may not). */
HL7XML_C_API int hl7xml_msg_set_raw(struct hl7xml_msg* m, const char* path, const char* value);
/* Appends an empty segment named name (a capital and two capitals or digits, not MSH): 0 or -1. */
HL7XML_C_API int hl7xml_msg_add_segment(struct hl7xml_msg* m, const char* name);
/* Removes the segment path names ("OBX[2]"); not the MSH that opens the message: 0 or -1. */
HL7XML_C_API int hl7xml_msg_remove_segment(struct hl7xml_msg* m, const char* path);
/* The message as ER7 text in a new buffer (byte for byte the parsed text while nothing was
 * changed), inside the MLLP frame when framed is not 0; its length in *length. */
HL7XML_C_API char* hl7xml_msg_encode(const struct hl7xml_msg* m, int framed, size_t* length);
/* Why the last refused call on m (a (size_t)-1 or -1 from the functions above) was refused,
 * naming the path and what is wrong ("bad path 'PID-0': the field number is 0; fields count
 * from 1"), written into out like every reader's text; "" while none was refused, or when m is
 * null. Returns the reason's whole length. A refusal of hl7xml_msg_parse is told in its error
 * buffer. Safe while other threads read m. */
HL7XML_C_API size_t hl7xml_msg_error(const struct hl7xml_msg* m, char* out, size_t out_size);
/* Releases a message of hl7xml_msg_parse; null is ignored. */
HL7XML_C_API void hl7xml_msg_free(struct hl7xml_msg* m);

/* ---------------------------------------------------------------------------------------------
 * The messages of a file or feed
 * --------------------------------------------------------------------------------------------- */

/* The next message of ER7 text (length bytes) as files and feeds deliver it: a UTF-8 byte order
 * mark at the start, the batch and file header and trailer segments (FHS, BHS, BTS, FTS) and
 * empty lines left out, each message cut before the next MSH, its line ends as they are. Start
 * with *offset 0; each call returns the message that begins at or after *offset in a new buffer
 * (its length in *message_length when that is not null) and moves *offset past it. Null, *offset
 * at length, when no message is left; null too when the heap has no block to give, or text or
 * offset is null. */
HL7XML_C_API char* hl7xml_next_message(const char* text, size_t length, size_t* offset,
                                       size_t* message_length);

/* ---------------------------------------------------------------------------------------------
 * What a record cannot hold: the checks a host makes before it builds (the builders send a record
 * as it stands and the record's fields hold no more than their width), and the readers that say
 * what they cut
 * --------------------------------------------------------------------------------------------- */

/* Whether a text of length bytes fits the record field named field: a field of struct
 * hl7xml_sample ("PatientName") or of struct hl7xml_item ("ResultValue"; item, when 0 or more,
 * is the item's index, which names it in the error); "Items" takes length as a number of items.
 * 1 when it fits (an integer field takes any value); 0 when it does not, with error naming the
 * field, the length given and what the field holds ("PatientName: 60 characters, the field
 * holds 49", "Items[3].ResultValue: 13 characters, the field holds 12", "Items: 51 items, a
 * record holds 50"); -1 for a name the records do not have. error (error_size bytes,
 * NUL-terminated; null for none) is emptied otherwise, and left empty when memory runs out (the
 * answer stands). */
HL7XML_C_API int hl7xml_field_fits(const char* field, int item, size_t length, char* error,
                                   size_t error_size);

/* Whether the builders send the record whole: 1 when ItemCount is at most 50 and every text
 * field that they send (those of Items up to ItemCount) holds its NUL within its width; 0, with
 * error naming the first field that does not ("PatientName: 50 characters, the field holds 49",
 * "Items: 51 items, a record holds 50"), when not; error empty when memory runs out. A null
 * sample is the zero-filled record: 1. */
HL7XML_C_API int hl7xml_check_sample(const struct hl7xml_sample* sample, char* error,
                                     size_t error_size);

/* As hl7xml_parse, hl7xml_read_dsr_q03_xml and hl7xml_read_oru_r01_xml, and what the record
 * could not keep written into report like the conversion report: one line for each value cut to
 * its field's width (PID-5 "..." stored as "...": its record field holds 49 characters) and
 * one for the items beyond the fiftieth ("60 OBX segments, 50 stored: a record holds 50 items");
 * empty when everything was kept. When memory runs out while the report is written, it may miss
 * lines; the record is read all the same. */
HL7XML_C_API int hl7xml_parse_with_report(const char* message, struct hl7xml_sample* sample,
                                          int* continuation, char* report, size_t report_size);
HL7XML_C_API int hl7xml_read_dsr_q03_xml_with_report(const char* message,
                                                     struct hl7xml_sample* sample, char* report,
                                                     size_t report_size);
HL7XML_C_API void hl7xml_read_oru_r01_xml_with_report(const char* message,
                                                      struct hl7xml_sample* sample, char* report,
                                                      size_t report_size);

#ifdef __cplusplus
}
#endif

#endif /* HL7XML_C_H_ */
