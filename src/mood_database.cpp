#include "src/mood_database.h"

#include <cstdlib>
#include <string_view>

namespace shell {

namespace {

// Well-formed UTF-8 in the strict sense: shortest forms only, no surrogate
// code points (U+D800 to U+DFFF) and nothing above U+10FFFF.
bool is_well_formed_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // range of the first continuation byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong below U+10000
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;  // a stray continuation byte, C0, C1 or F5 to FF
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string database_url() {
  const char* value = std::getenv(kDatabaseUrlVariable);
  if (value && is_well_formed_utf8(value)) return value;
  return kDefaultDatabaseUrl;
}

std::vector<host::SchemaMigration> mood_migrations() {
  using Kind = host::SchemaMigration::Kind;
  return {
      {1, "create mood_entries table",
       "CREATE TABLE IF NOT EXISTS mood_entries (\n"
       "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
       "            mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 5),\n"
       "            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))\n"
       "        );",
       Kind::Up},
      {2, "add note column to mood_entries", "ALTER TABLE mood_entries ADD COLUMN note TEXT;",
       Kind::Up},
      {3, "add local_date column to mood_entries",
       "ALTER TABLE mood_entries ADD COLUMN local_date TEXT;", Kind::Up},
  };
}

}  // namespace shell
