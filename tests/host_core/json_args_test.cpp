/*
 * Checks the json_args helpers that read sent text and bound what error texts show. parse_bounded
 * accepts up to 64 levels of nesting and refuses deeper or malformed text, judging every byte even
 * past a NUL. nested_deeper_than measures depth without recursing, even at 100000 levels. shown,
 * shown_name and quoted cut long values, mark the cut with "...", and escape control bytes.
 * number_within refuses a value that is not a number or is out of range, naming the key and the
 * range.
 */
#include "host/core/json_args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace json_args = host::json_args;
using json_args::Json;

// nested_text(2) gives "[[1]]": the given number of opening brackets, the inner text, then as many
// closing ones.
std::string nested_text(std::size_t levels, const std::string& inner = "1") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonArgs, ParsingRefusesTextNestedTooDeep) {
  struct Case {
    std::string text;
    std::string error;  // empty: parsed
  };
  // Every array or object counts as a level. nested_text(64) and an object around nested_text(63)
  // both reach 64 and pass, while one more level fails. 100000 unclosed brackets get the depth
  // error rather than "not JSON text".
  const Case cases[] = {
      {nested_text(64), ""},
      {"{\"a\":" + nested_text(63) + "}", ""},
      {nested_text(65), "nested deeper than 64 levels"},
      {"{\"a\":" + nested_text(64) + "}", "nested deeper than 64 levels"},
      {nested_text(100000), "nested deeper than 64 levels"},
      {std::string(100000, '['), "nested deeper than 64 levels"},
      {"[1,", "not JSON text"},
      {"", "not JSON text"},
      // The whole text counts: a NUL byte is not where it ends.
      {std::string("{\"a\":1}\0garbage", 15), "not JSON text"},
      {std::string("{\"a\":1}\0", 8), "not JSON text"},
      {std::string("[1,\0 2]", 7), "not JSON text"},
  };
  for (const auto& c : cases) {
    auto parsed = json_args::parse_bounded(c.text);
    // Long inputs are cut to 80 characters so that a failure message stays readable.
    const std::string shown = c.text.substr(0, 80);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << shown << ": " << parsed.error().message;
      if (parsed.ok()) {
        // Accepted cases are written compactly, so dumping what was parsed gives back the same
        // text.
        EXPECT_EQ(parsed->dump(), c.text);
      }
    } else {
      ASSERT_FALSE(parsed.ok()) << shown;
      EXPECT_EQ(parsed.error().message, c.error) << shown;
    }
  }
}

TEST(JsonArgs, NestingIsMeasuredWithoutRecursion) {
  Json deep = 1;
  // Each pass wraps the tree in a new array, so the result is 100000 levels deep. Moving avoids
  // copying the growing tree on every pass.
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_TRUE(json_args::nested_deeper_than(deep, 64));

  const Json shallow = Json::parse(nested_text(64));
  EXPECT_FALSE(json_args::nested_deeper_than(shallow, 64));
  // The bound is exclusive: 64 levels is deeper than 63 but not deeper than 64.
  EXPECT_TRUE(json_args::nested_deeper_than(shallow, 63));
  // A scalar has depth zero.
  EXPECT_FALSE(json_args::nested_deeper_than(Json("text"), 0));
  EXPECT_FALSE(json_args::nested_deeper_than(Json::parse(R"([1,{"a":2},[]])"), 2));
  // Putting [2] inside the object adds a third level.
  EXPECT_TRUE(json_args::nested_deeper_than(Json::parse(R"([1,{"a":[2]},[]])"), 2));
}

TEST(JsonArgs, ErrorTextsShowABoundedPrefixOfTheValue) {
  Json deep = 1;
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  struct Case {
    Json value;
    std::string shown;
  };
  const Case cases[] = {
      {7, "7"},
      {Json::parse(R"({"w":[1,"a"]})"), R"({"w":[1,"a"]})"},
      {std::string(1'000'000, 'x'), "\"" + std::string(64, 'x') + "\"..."},
      {std::move(deep), std::string(64, '[') + "..."},
      {std::string("get_db_url\0x", 12), R"("get_db_url\u0000x")"},
      {Json::array({std::string(40, 'a'), std::string(40, 'b')}),
       "[\"" + std::string(40, 'a') + "\",\"" + std::string(20, 'b') + "\"..."},
  };
  for (const auto& c : cases) EXPECT_EQ(json_args::shown(c.value), c.shown);
}

TEST(JsonArgs, SentTextsInErrorsAreShortAndEscaped) {
  struct Case {
    std::string text;
    std::string name;    // as shown_name shows it
    std::string quoted;  // as quoted shows it
  };
  // Texts up to 128 characters are shown whole; the 129-character one is cut to 128 characters
  // plus "...".
  const std::string longest(128, 'w');
  // shown_name leaves a plain name bare, but quotes it once it is cut, holds a control byte, or is
  // empty. In every case here quoted adds the quotes.
  const Case cases[] = {
      {"main", "main", R"("main")"},
      {"sqlite:moods.db", "sqlite:moods.db", R"("sqlite:moods.db")"},
      {longest, longest, "\"" + longest + "\""},
      {longest + "w", "\"" + longest + "\"...", "\"" + longest + "\"..."},
      {std::string(10'000'000, 'w'), "\"" + longest + "\"...", "\"" + longest + "\"..."},
      {std::string("main\0x", 6), R"("main\u0000x")", R"("main\u0000x")"},
      {"two\nlines", R"("two\nlines")", R"("two\nlines")"},
      {"", R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.text.substr(0, 40);
    EXPECT_EQ(json_args::shown_name(c.text), c.name) << shown;
    EXPECT_EQ(json_args::quoted(c.text), c.quoted) << shown;
  }
}

TEST(JsonArgs, ANumberOutsideItsRangeIsRefusedNamingTheRange) {
  // height is a double, so its error shows "1000000000.0", while the integer width shows without a
  // decimal point. side passes with its fraction kept.
  const Json args = {{"width", 100000}, {"height", 1e9}, {"side", 350.5}, {"word", "wide"}};
  const std::string subject = "operation window.set_size";
  EXPECT_EQ(*json_args::number_within(args, subject, "side", 1, 32767), 350.5);
  EXPECT_EQ(json_args::number_within(args, subject, "width", 1, 32767).error().message,
            "invalid arguments for operation window.set_size: key width: expected a number from "
            "1 to 32767, got 100000");
  EXPECT_EQ(json_args::number_within(args, subject, "height", 1, 32767).error().message,
            "invalid arguments for operation window.set_size: key height: expected a number from "
            "1 to 32767, got 1000000000.0");
  EXPECT_EQ(json_args::number_within(args, subject, "word", 1, 32767).error().message,
            "invalid arguments for operation window.set_size: key word: expected a number, got "
            "\"wide\"");
}

}  // namespace
