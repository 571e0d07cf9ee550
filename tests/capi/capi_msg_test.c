/* The message functions of the C interface, compiled as C: the shared table of paths
 * (tests/data/message_paths.tsv, its path the first argument), a change encoded, the buffer rule,
 * the reasons of refusals and null arguments. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hl7xml_c.h"

/* Runs a tab-separated table and three fixed scenarios against the hl7xml_msg functions. Each
   table line is cut into columns, its placeholders become bytes, and check_row acts on the kind in
   the first column. A "message" row parses a text and keeps the handle under a name in a shared
   table; later rows look it up by that name, so a message has to stand above the rows using it.
   Failed checks are counted and printed without stopping the run, and the count decides main's
   exit status. */
static int failures = 0;

/* Returns after a failure, so a caller must leave by itself when its next statements need the
   condition to hold. */
static void check(int ok, const char* condition, const char* name, int line) {
  if (ok) return;
  ++failures;
  fprintf(stderr, "capi_msg_test.c:%d: %s: %s failed\n", line, name, condition);
}

/* The condition is evaluated once, so calls with side effects may stand inside it. The ternary
   turns a pointer or a size_t into 0 or 1 before it becomes an int. */
#define CHECK(condition, name) check((condition) ? 1 : 0, #condition, (name), __LINE__)

/* LINE_SIZE bounds both a table line and the value read back, so an expected column always fits
   the value buffer. The fifth column lets check_row notice a row with one tab too many. */
enum { LINE_SIZE = 16384, MAX_COLUMNS = 5, MAX_MESSAGES = 16, NAME_SIZE = 32 };
/* Tells a refused path from an empty value, whose length is 0. */
#define BAD_PATH ((size_t)-1)

/* The column's placeholders <CR> <LF> <VT> <FS> made bytes, in place. */
static void to_bytes(char* text) {
  /* Every name is four characters long and becomes one byte, so out never passes in. A name of
     another length would break the comparison and the step of 4 below. */
  static const struct {
    const char* name;
    char byte;
  } placeholders[] = {{"<CR>", '\r'}, {"<LF>", '\n'}, {"<VT>", '\x0b'}, {"<FS>", '\x1c'}};
  char* out = text;
  const char* in = text;
  while (*in != '\0') {
    size_t i;
    int replaced = 0;
    for (i = 0; i < sizeof placeholders / sizeof placeholders[0]; ++i) {
      /* strncmp stops at the NUL, so a text ending in "<C" is not read past its end. */
      if (strncmp(in, placeholders[i].name, 4) == 0) {
        *out++ = placeholders[i].byte;
        in += 4;
        replaced = 1;
        break;
      }
    }
    /* A '<' that starts no placeholder is kept as it stands. */
    if (!replaced) *out++ = *in++;
  }
  *out = '\0';
}

/* Cuts line at its tabs into at most MAX_COLUMNS columns; their number. */
static int columns_of(char* line, char** columns) {
  int count = 0;
  char* at = line;
  /* Cut before the placeholders are converted: a CR or LF made from <CR> or <LF> must not end the
     row. */
  line[strcspn(line, "\r\n")] = '\0';
  while (count < MAX_COLUMNS) {
    char* tab = strchr(at, '\t');
    /* Stored before the tab is tested, so a line without tabs gives one column and two adjacent
       tabs give an empty one between them. */
    columns[count++] = at;
    if (tab == NULL) break;
    *tab = '\0';
    at = tab + 1;
  }
  for (int i = 0; i < count; ++i) to_bytes(columns[i]);
  return count;
}

/* Owns the parsed messages until test_table frees them. A failed parse leaves a null entry, which
   later rows see as a missing message. */
static struct {
  char name[NAME_SIZE];
  struct hl7xml_msg* message;
} messages[MAX_MESSAGES];
static int message_count = 0;

/* The first entry wins if a name occurs twice. */
static struct hl7xml_msg* message_named(const char* name) {
  for (int i = 0; i < message_count; ++i) {
    if (strcmp(messages[i].name, name) == 0) return messages[i].message;
  }
  return NULL;
}

/* The message's last refusal names path and holds reason. */
static int refused_for(const struct hl7xml_msg* m, const char* path, const char* reason) {
  /* The function returns the whole reason's length, so equality with strlen also proves that these
     256 bytes did not cut it. An empty path matches any reason. */
  char error[256];
  const size_t length = hl7xml_msg_error(m, error, sizeof error);
  return length == strlen(error) && strstr(error, path) != NULL && strstr(error, reason) != NULL;
}

/* The columns depend on the kind: name and text for "message", text and reason for "refused",
   otherwise message name, path and expected answer. */
static void check_row(char** c, int count) {
  char value[LINE_SIZE], error[256];
  struct hl7xml_msg* m;
  if (strcmp(c[0], "message") == 0) {
    CHECK(message_count < MAX_MESSAGES && strlen(c[1]) < NAME_SIZE, c[1]);
    if (message_count >= MAX_MESSAGES) return;
    strcpy(messages[message_count].name, c[1]);
    messages[message_count].message = hl7xml_msg_parse(c[2], strlen(c[2]), error, sizeof error);
    /* The error text is passed as the check's name, so a failed parse prints the parser's reason. */
    CHECK(messages[message_count].message != NULL, error);
    ++message_count;
    return;
  }
  if (strcmp(c[0], "refused") == 0) {
    CHECK(hl7xml_msg_parse(c[1], strlen(c[1]), error, sizeof error) == NULL, c[1]);
    CHECK(strstr(error, c[2]) != NULL, error);
    return;
  }
  CHECK(count == 4, c[2]);
  m = message_named(c[1]);
  CHECK(m != NULL, c[1]);
  if (count != 4 || m == NULL) return;
  if (strcmp(c[0], "get") == 0 || strcmp(c[0], "raw") == 0) {
    /* Only "get" and "raw" reach this point, so the first letter is enough to choose. */
    const size_t length = c[0][0] == 'g' ? hl7xml_msg_get(m, c[2], value, sizeof value)
                                         : hl7xml_msg_raw(m, c[2], value, sizeof value);
    CHECK(length == strlen(c[3]) && strcmp(value, c[3]) == 0, c[2]);
  } else if (strcmp(c[0], "count") == 0) {
    CHECK(hl7xml_msg_count(m, c[2]) == (size_t)strtoul(c[3], NULL, 10), c[2]);
  } else if (strcmp(c[0], "bad") == 0) {
    /* A refused path must also empty the buffer, which may hold anything before the call. */
    CHECK(hl7xml_msg_get(m, c[2], value, sizeof value) == BAD_PATH && value[0] == '\0', c[2]);
    CHECK(refused_for(m, c[2], c[3]), c[2]);
    CHECK(hl7xml_msg_raw(m, c[2], value, sizeof value) == BAD_PATH, c[2]);
    CHECK(refused_for(m, c[2], c[3]), c[2]);
  } else {
    /* A misspelt kind fails here instead of being passed over. */
    CHECK(0, c[0]);
  }
}

static void test_table(const char* path) {
  static char line[LINE_SIZE];
  int rows = 0;
  /* Binary mode keeps line ends as they are; columns_of cuts at either CR or LF. */
  FILE* file = fopen(path, "rb");
  CHECK(file != NULL, path);
  if (file == NULL) return;
  while (fgets(line, sizeof line, file) != NULL) {
    char* columns[MAX_COLUMNS];
    if (line[0] == '#' || line[0] == '\n') continue;
    check_row(columns, columns_of(line, columns));
    ++rows;
  }
  fclose(file);
  /* Keeps a table that was emptied or cut short from passing with hardly any checks run. */
  CHECK(rows > 80, "rows of the table");
  while (message_count > 0) hl7xml_msg_free(messages[--message_count].message);
}

static void test_change_and_encode(void) {
  static const char text[] = "\x0bMSH|^~\\&|A\nPID|1||X~Y||Doe^John\n\x1c\r";
  static const char changed[] = "MSH|^~\\&|A\rPID|1||X~Y||Doe\\S\\Jo^John\rOBX|||||5.6\r";
  char value[64];
  size_t length = 0;
  char* encoded;
  struct hl7xml_msg* m = hl7xml_msg_parse(text, sizeof text - 1, NULL, 0);
  CHECK(m != NULL, "parse");
  if (m == NULL) return;
  encoded = hl7xml_msg_encode(m, 0, &length);
  /* sizeof text counts the NUL, and the frame is the leading VT and the trailing FS and CR: four
     bytes less. The LF segment ends come back unchanged. */
  CHECK(length == sizeof text - 4 && memcmp(encoded, text + 1, length) == 0, "unchanged");
  hl7xml_free(encoded);
  CHECK(hl7xml_msg_set(m, "PID-5.1", "Doe^Jo") == 0, "set");
  CHECK(hl7xml_msg_set_raw(m, "OBX-5", "5.6") == 0, "set_raw creates OBX");
  /* set_raw takes text that is already encoded, where a '^' inside a component would split it. */
  CHECK(hl7xml_msg_set_raw(m, "OBX-5.1", "a^b") == -1, "set_raw refuses a component separator");
  CHECK(hl7xml_msg_set(m, "MSH-1", "#") == -1, "set MSH-1");
  CHECK(hl7xml_msg_add_segment(m, "NTE") == 0 && hl7xml_msg_remove_segment(m, "NTE") == 0,
        "add and remove NTE");
  CHECK(hl7xml_msg_remove_segment(m, "MSH") == -1, "remove MSH");
  CHECK(hl7xml_msg_add_segment(m, "nte") == -1, "add nte");
  CHECK(refused_for(m, "'nte'", "segment name 'nte'"), "add nte: the reason");
  encoded = hl7xml_msg_encode(m, 1, &length);
  /* The changed text without its NUL plus three frame bytes: sizeof changed - 1 + 3. Every segment
     now ends in CR, including those read with LF. */
  CHECK(length == sizeof changed + 2 && encoded[0] == '\x0b' &&
            memcmp(encoded + 1, changed, sizeof changed - 1) == 0 &&
            memcmp(encoded + length - 2, "\x1c\r", 2) == 0,
        "changed, framed");
  hl7xml_free(encoded);
  /* The buffer rule: whole or empty, the length needed either way. */
  memset(value, '#', sizeof value);
  /* Doe^Jo needs 6 bytes and a NUL, so 6 is one too few: only the first byte is written, and the
     '#' after it survives. */
  CHECK(hl7xml_msg_get(m, "PID-5.1", value, 6) == 6 && value[0] == '\0' && value[1] == '#',
        "too small: empty");
  CHECK(hl7xml_msg_get(m, "PID-5.1", value, 7) == 6 && strcmp(value, "Doe^Jo") == 0, "fits");
  CHECK(hl7xml_msg_get(m, "PID-5.1", NULL, 0) == 6, "length only");
  hl7xml_msg_free(m);
}

/* Each refusal leaves its reason on the message until the next one; the buffer rule of readers. */
static void test_reasons(void) {
  static const char text[] = "MSH|^~\\&|A\rPID|1||X~Y||Doe^John\r";
  /* Smaller than the PID-0 reason on purpose; that check depends on the text being cut. */
  char error[16];
  size_t length;
  struct hl7xml_msg* m = hl7xml_msg_parse(text, sizeof text - 1, NULL, 0);
  CHECK(m != NULL, "parse");
  if (m == NULL) return;
  CHECK(hl7xml_msg_error(m, error, sizeof error) == 0 && error[0] == '\0', "none refused yet");
  CHECK(hl7xml_msg_set_raw(m, "PID-5.1", "a^b") == -1, "set_raw refused");
  CHECK(refused_for(m, "'PID-5.1'", "separator of that level"), "set_raw: the reason");
  CHECK(hl7xml_msg_count(m, "PID-3.1.1") == BAD_PATH, "count refused");
  CHECK(refused_for(m, "'PID-3.1.1'", "no parts to count"), "count: the reason");
  CHECK(hl7xml_msg_remove_segment(m, "OBX") == -1, "no OBX to remove");
  CHECK(refused_for(m, "'OBX'", "no segment"), "remove: the reason");
  CHECK(hl7xml_msg_set(m, "MSH-2", "x") == -1, "set MSH-2");
  CHECK(refused_for(m, "'MSH-2'", "the delimiters"), "set MSH-2: the reason");
  /* PID-5 without a component reads the first one, Doe, hence 3. A successful read must not clear
     the earlier refusal. */
  CHECK(hl7xml_msg_get(m, "PID-5", NULL, 0) == 3, "a value read");
  CHECK(refused_for(m, "'MSH-2'", "the delimiters"), "the last refusal stays");
  CHECK(hl7xml_msg_get(m, NULL, NULL, 0) == BAD_PATH && refused_for(m, "", "no path"), "null path");
  CHECK(hl7xml_msg_set(m, "PID-0", "x") == -1, "set PID-0");
  length = hl7xml_msg_error(m, error, sizeof error);
  /* Unlike a value, a reason is cut to fit: 15 characters and the NUL fill the 16 bytes. */
  CHECK(length > sizeof error && strlen(error) == sizeof error - 1 &&
            strncmp(error, "bad path 'PID-0", sizeof error - 1) == 0,
        "cut to the buffer, its whole length returned");
  CHECK(hl7xml_msg_error(m, NULL, 0) == length, "length only");
  hl7xml_msg_free(m);
}

static void test_nulls(void) {
  /* Starts non-empty, so an empty text afterwards shows that the call wrote it. */
  char value[8] = "x";
  size_t length = 7;
  char error[64];
  char* encoded;
  CHECK(hl7xml_msg_parse(NULL, 0, error, sizeof error) == NULL && strstr(error, "no text"),
        "null text");
  CHECK(hl7xml_msg_get(NULL, "PID-5", value, sizeof value) == BAD_PATH && value[0] == '\0',
        "null message");
  CHECK(hl7xml_msg_count(NULL, "OBX") == BAD_PATH, "count of null");
  CHECK(hl7xml_msg_set(NULL, "PID-5", "x") == -1, "set on null");
  CHECK(hl7xml_msg_error(NULL, value, sizeof value) == 0 && value[0] == '\0', "reason of null");
  encoded = hl7xml_msg_encode(NULL, 0, &length);
  /* Even without a message the result is an allocated empty text that has to be freed. */
  CHECK(encoded != NULL && encoded[0] == '\0' && length == 0, "encode of null");
  hl7xml_free(encoded);
  hl7xml_msg_free(NULL);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: capi_msg_test <message_paths.tsv>\n");
    return 2;
  }
  test_table(argv[1]);
  test_change_and_encode();
  test_reasons();
  test_nulls();
  if (failures != 0) return 1;
  printf("every check passed\n");
  return 0;
}
