/* A C host of the link over TLS, as a Windows program calls it: connects to HOST PORT checking
 * the server against CA_FILE (with this side's CERT_FILE and KEY_FILE when given), sends one
 * ORU^R01 whose MSH-10 is CONTROL_ID and prints the answer, a segment a line, or why it failed.
 * Exit 0 accepted, 1 another answer, 4 no connection or no answer, 2 bad arguments. */
#include <hl7xml_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  struct hl7xml_tls tls;
  struct hl7xml_link* link;
  char message[256];
  char error[512];
  char* answer = NULL;
  size_t answer_length = 0;
  int result;
  if (argc != 5 && argc != 7) {
    fprintf(stderr, "usage: tls_link_client HOST PORT CONTROL_ID CA_FILE [CERT_FILE KEY_FILE]\n");
    return 2;
  }
  memset(&tls, 0, sizeof tls);
  tls.ca_file = argv[4];
  if (argc == 7) {
    tls.cert_file = argv[5];
    tls.key_file = argv[6];
  }
  snprintf(message, sizeof message,
           "MSH|^~\\&|ANALYZER|LAB|LIS|LAB|20240611120000||ORU^R01|%s|P|2.3.1\r"
           "PID|1||P-1\rOBR|1||%s\rOBX|1|NM|GLU||5.4\r",
           argv[3], argv[3]);
  link = hl7xml_link_connect_tls(argv[1], atoi(argv[2]), 20000, &tls, error, sizeof error);
  if (link == NULL) {
    printf("error: %s\n", error);
    return 4;
  }
  result = hl7xml_link_send(link, message, strlen(message), 0, &answer, &answer_length);
  if (result < 0) {
    printf("error: %s\n", hl7xml_link_error(link));
  } else {
    size_t i;
    for (i = 0; i < answer_length; ++i) putchar(answer[i] == '\r' ? '\n' : answer[i]);
  }
  hl7xml_free(answer);
  hl7xml_link_close(link);
  return result < 0 ? 4 : result == 0 ? 0 : 1;
}
