// Statement values as a page sends them (any JSON text), bound to a query's
// placeholders and run through select and execute against a real database,
// and handed to printf, the first as its format: the bound's reading of a
// format meets every form the fuzzer makes. The first byte sets how many
// placeholders the query has, so values short of the placeholders, beyond
// them and in between all occur.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/core/sql/sql_database.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr const char* kUrl = "sqlite:fuzz.db";

host::SqlDatabases& databases() {
  // Removed when the process ends; the databases stay open until then.
  static const test_support::ScratchFolder folder("tovali-sql-fuzz");
  static host::SqlDatabases* open = [] {
    auto* made = new host::SqlDatabases;
    made->migrations().add(kUrl, {{1, "values table", "CREATE TABLE v (a, b, c);"}});
    if (!made->open(kUrl, folder.path()).ok()) std::abort();
    return made;
  }();
  return *open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int placeholders = data[0] % 5;
  auto values = nlohmann::json::parse(reinterpret_cast<const char*>(data + 1),
                                      reinterpret_cast<const char*>(data + size), nullptr, false);
  if (values.is_discarded()) return 0;

  std::string select = "SELECT 1";
  for (int i = 1; i <= placeholders; ++i) select += ", $" + std::to_string(i);
  auto rows = databases().select(kUrl, select, values);
  if (rows.ok() && !rows->is_array()) std::abort();

  if (placeholders > 0) {
    std::string format = "SELECT printf($1";
    for (int i = 2; i <= placeholders; ++i) format += ", $" + std::to_string(i);
    auto formatted = databases().select(kUrl, format + ") AS v", values);
    if (formatted.ok() && formatted->size() != 1) std::abort();
  }

  auto done = databases().execute(kUrl, "INSERT INTO v (a, b, c) VALUES ($1, $2, $3)", values);
  if (done.ok() && !done->contains("rows_affected")) std::abort();
  static_cast<void>(databases().execute(kUrl, "DELETE FROM v", nlohmann::json::array()));
  return 0;
}
