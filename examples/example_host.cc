// A small host: builds each ER7 message from a filled record and prints it legibly.
#include <cstdio>

#include "HL7XML.h"

int main() { return 0; }
