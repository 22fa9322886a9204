# The mood database's schema steps, embedded from the one copy in schema/.
# Sets SCHEMA_SQL_CPP to the generated sources; each defines
# `std::span<const std::uint8_t> shell::schema_step_<N>_sql()`.
set(SCHEMA_SQL_CPP)
foreach(step IN ITEMS 1-create-mood-entries 2-add-note 3-add-local-date)
  string(REGEX MATCH "^[0-9]+" version ${step})
  set(output ${GENERATED_DIR}/schema_step_${version}_sql.cpp)
  embed_file(${output} ${PROJECT_SOURCE_DIR}/schema/${step}.sql shell::schema_step_${version}_sql)
  list(APPEND SCHEMA_SQL_CPP ${output})
endforeach()
