#include "host/core/json_args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::json;

Json nested(int depth) {
  Json value = Json::array();
  for (int i = 1; i < depth; ++i) value = Json::array({std::move(value)});
  return value;
}

// A refused value is shown in the error text; one nested 100,000 deep used
// to overflow the stack while its text was written.
TEST(JsonArgs, ARefusedValueIsShownShortAndADeepOneByItsKind) {
  struct Case {
    const char* name;
    Json value;
    std::string shown;
  };
  const Case cases[] = {
      {"short", Json::array({1, 2}), "[1,2]"},
      {"long, cut", Json(std::string(100, 'a')), "\"" + std::string(63, 'a') + "..."},
      {"64 levels", nested(64), std::string(64, '[') + "..."},
      {"65 levels", nested(65), "an array nested too deep"},
      {"100000 levels", nested(100000), "an array nested too deep"},
      {"deep object", Json{{"k", nested(100)}}, "an object nested too deep"},
  };
  for (const auto& c : cases) {
    auto read =
        host::json_args::u64(Json{{"width", c.value}}, "operation window.set_size", "width");
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().message,
              "invalid arguments for operation window.set_size: key width: expected a "
              "non-negative integer, got " +
                  c.shown)
        << c.name;
  }
}

}  // namespace
