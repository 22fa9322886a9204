#pragma once
// Select and execute through the SQL layer, with a test failure (naming the
// statement and SQLite's message) when the call fails.

#include <gtest/gtest.h>

#include <string>

#include "host/core/sql/sql_database.h"

inline nlohmann::json select_rows(host::SqlDatabases& databases, const std::string& handle,
                                  const std::string& query,
                                  const nlohmann::json& values = nlohmann::json::array()) {
  auto rows = databases.select(handle, query, values);
  EXPECT_TRUE(rows.ok()) << query << ": " << rows.error().message;
  return rows.ok() ? *rows : nlohmann::json();
}

inline nlohmann::json execute_statement(host::SqlDatabases& databases, const std::string& handle,
                                        const std::string& query,
                                        const nlohmann::json& values = nlohmann::json::array()) {
  auto result = databases.execute(handle, query, values);
  EXPECT_TRUE(result.ok()) << query << ": " << result.error().message;
  return result.ok() ? *result : nlohmann::json();
}
