#pragma once
// printf and format on a connection, bounded before they format. SQLite's own
// printf (3.40, Debian 12's) writes a %c repeated by its precision one
// character at a time, on and on after the text has passed the length limit:
// printf('%.*c', 900000000, 'x') holds the SQL thread for seconds in a single
// call that neither the progress handler nor an interrupt reaches. Only the
// files of host/core/sql/ and their tests include it.

#include <sqlite3.h>

#include <string_view>

#include "host/core/result.h"

namespace host::sql {

// The fewest bytes SQLite 3.40's printf writes for `format` with `values`,
// reading the format exactly as it does: flags, then a width and a precision
// each from digits (kept below 2^31 as they are read) or from "*" (the next
// value cast to a 32-bit int; a negative width left-justifies, a negative
// precision counts by its size), at most two "l"s, then the conversion. %%
// and %n take no value (%n writes nothing), every other known conversion
// takes one, and a conversion SQLite does not know, %T, %S or a format cut
// short ends the text there. Exact for %c, %% and the text between
// conversions, at least the width (and an integer's precision) for the rest.
// Stops counting once past `enough`.
sqlite3_int64 printf_output_floor(std::string_view format, sqlite3_value** values, int count,
                                  sqlite3_int64 enough);

// Replaces printf and format on `db` with functions that refuse, with
// SQLite's "string or blob too big", a format whose whole output would be
// longer than the connection's length limit, and hand every other call with
// its values to SQLite's own printf on a private in-memory connection, which
// the functions own and close with `db`. Past that check SQLite's printf
// repeats a character fewer times than the limit, which takes it a moment.
Result<void> bound_printf(sqlite3* db);

}  // namespace host::sql
