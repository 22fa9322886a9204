#pragma once
// A statement's rows written as the JSON text of row objects, straight from
// SQLite's columns with no JSON value built on the way, within a bound on the
// text's length. Row values by stored type: INTEGER and REAL as numbers,
// TEXT as a string (text that is not UTF-8 mended), NULL as null, BLOB as an
// array of byte values.

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace host::sql {

// Writes the rows of one statement as JSON objects keyed by column name: the
// text of a row object holds its members in the order of their names, and a
// name that two columns share holds the later column, as a JSON object made
// of the row would.
class RowWriter {
 public:
  explicit RowWriter(sqlite3_stmt* statement);

  // Answers false, with part of the row written, once `out` would pass
  // `limit`: a value is measured before it is written, so one far larger than
  // the bound costs neither its JSON text nor the time to write it.
  bool append_row(std::string& out, std::size_t limit) const;

 private:
  struct Member {
    std::string key;  // the column name as JSON text
    int column;
  };

  bool append_value(std::string& out, int column, std::size_t limit) const;

  sqlite3_stmt* statement_;
  std::vector<Member> members_;  // in the order of their names
};

}  // namespace host::sql
