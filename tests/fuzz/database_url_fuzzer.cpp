// Database URLs: the one the environment gives (taken only when it is
// well-formed UTF-8, which GLib's validator judges independently here) and the
// SQL service's reading of "sqlite:<path>".
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/core/sql/sql_database.h"
#include "shell/database/mood_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  auto path = host::SqlDatabases::database_path(url);
  const bool served = url.substr(0, 7) == "sqlite:";
  if (path.ok() != served) std::abort();
  if (served && path.value() != url.substr(7)) std::abort();

  // An environment value ends at its first NUL byte.
  const std::string value(url.substr(0, url.find('\0')));
  setenv(shell::kDatabaseUrlVariable, value.c_str(), 1);
  const std::string chosen = shell::database_url();
  const bool well_formed =
      g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr);
  if (chosen != (well_formed ? value : std::string(shell::kDefaultDatabaseUrl))) std::abort();
  return 0;
}
