#pragma once
// printf and format on a connection, bounded before they format. SQLite's own
// printf (3.40, Debian 12's) writes a %c repeated by its precision one
// character at a time, on and on after the text has passed the length limit:
// printf('%.*c', 900000000, 'x') holds the SQL thread for seconds to answer
// NULL. Only the files of host/core/sql/ include it.

#include <sqlite3.h>

#include "host/core/result.h"

namespace host::sql {

// Replaces printf and format on `db` with functions that refuse, with
// SQLite's "string or blob too big", a %c repeated as often as the
// connection's length limit or more, and hand every other call with its
// values to SQLite's own printf on a private in-memory connection, which the
// functions own and close with `db`.
Result<void> bound_printf(sqlite3* db);

}  // namespace host::sql
