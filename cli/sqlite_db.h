// The SQLite store of the library's link, under the names the tool uses (its source is built into
// the tool too, as the library keeps it to itself).
#ifndef HL7XML_CLI_SQLITE_DB_H_
#define HL7XML_CLI_SQLITE_DB_H_

#include "link/sqlite_db.h"

namespace hl7xml_cli {

using hl7::link::SqliteDatabase;
using hl7::link::SqliteStatement;
using hl7::link::StoreError;

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_SQLITE_DB_H_
