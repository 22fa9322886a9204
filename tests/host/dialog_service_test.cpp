/*
 * Checks how the save dialog's arguments are bounded, how its filter patterns match extensions in
 * any letter case, and how a typed name gets the default extension.
 */
#include "host/services/dialog_service.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using host::Json;

TEST(SaveDialog, ArgumentsAreBounded) {
  const std::string subject = "operation dialog.save";
  const auto parsed =
      host::parse_save_request({{"default_path", "mood-export-2026-12-14.csv"},
                                {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}},
                               subject);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->default_path, "mood-export-2026-12-14.csv");
  ASSERT_EQ(parsed->filters.size(), 1u);
  EXPECT_EQ(parsed->filters[0].name, "CSV");
  EXPECT_EQ(parsed->filters[0].extensions, std::vector<std::string>{"csv"});
  // An empty object is accepted, so neither default_path nor filters is required.
  EXPECT_TRUE(host::parse_save_request(Json::object(), subject).ok());

  // Each reason follows the shared prefix "invalid arguments for operation dialog.save: key ". A
  // default_path must be a bare file name or an absolute path, so "a/b.csv" is refused. 5000 bytes
  // is over the 4096-byte limit.
  const std::vector<std::pair<Json, std::string>> refused{
      {{{"default_path", 1}}, "default_path: expected a string, got 1"},
      {{{"default_path", "a/b.csv"}}, "default_path: neither a file name nor absolute"},
      {{{"default_path", std::string(5000, 'a')}},
       "default_path: longer than 4096 bytes or holds a NUL"},
      {{{"filters", "csv"}}, "filters: not a list"},
      {{{"filters", {{{"name", "CSV"}, {"extensions", {"*"}}}}}},
       "filters: an extension is not 1 to 32 letters, digits, _, + or -"},
      {{{"filters", {{{"extensions", {"csv"}}}}}}, "filters: a filter's name is not a string"},
      {{{"filters", Json::array({1})}}, "filters: a filter is not an object"},
  };
  for (const auto& [args, reason] : refused) {
    const auto result = host::parse_save_request(args, subject);
    ASSERT_FALSE(result.ok()) << args.dump();
    EXPECT_EQ(result.error().message, "invalid arguments for operation dialog.save: key " + reason);
  }
}

TEST(SaveDialog, FiltersIgnoreLetterCaseAndBareNamesGetTheDefaultExtension) {
  // Each letter becomes a bracket pair of its two cases, and digits stay as they are.
  EXPECT_EQ(host::any_case_pattern("csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(host::any_case_pattern("mp3"), "*.[mM][pP]3");
  // An extension is added only when the last name has none. A leading dot does not count, so
  // ".moods" gains one. A dot in a folder's name does not count either. An existing extension is
  // kept whatever it is or however it is cased.
  const std::vector<std::pair<std::string, std::string>> names{
      {"mood-export", "mood-export.csv"},     {"mood-export.csv", "mood-export.csv"},
      {"mood-export.CSV", "mood-export.CSV"}, {"notes.txt", "notes.txt"},
      {"2026.12/moods", "2026.12/moods.csv"}, {".moods", ".moods.csv"},
  };
  for (const auto& [typed, written] : names)
    EXPECT_EQ(host::with_default_extension(typed, "csv"), written) << typed;
}

}  // namespace
