# The page is built by Vite into web/dist and every file there is compressed
# into one generated C++ source. Editing anything under web/ and rebuilding
# re-embeds the page.
file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/web/src/*
  ${PROJECT_SOURCE_DIR}/web/public/*)
set(PAGE_INPUTS
  ${PAGE_SOURCES}
  ${PROJECT_SOURCE_DIR}/web/index.html
  ${PROJECT_SOURCE_DIR}/web/package.json
  ${PROJECT_SOURCE_DIR}/web/vite.config.ts
  ${PROJECT_SOURCE_DIR}/web/tsconfig.json)

set(PAGE_DIST_STAMP ${CMAKE_BINARY_DIR}/page-dist.stamp)
add_custom_command(
  OUTPUT ${PAGE_DIST_STAMP}
  COMMAND npm run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${PAGE_DIST_STAMP}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web
  DEPENDS ${PAGE_INPUTS}
  COMMENT "Building the page with Vite"
  VERBATIM)

set(PAGE_ASSETS_CPP ${GENERATED_DIR}/page_assets_data.cpp)
add_custom_command(
  OUTPUT ${PAGE_ASSETS_CPP}
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/embed-page-assets.py
          ${PROJECT_SOURCE_DIR}/web/dist ${PAGE_ASSETS_CPP}
  DEPENDS ${PAGE_DIST_STAMP} ${PROJECT_SOURCE_DIR}/scripts/embed-page-assets.py
  COMMENT "Compressing the page assets"
  VERBATIM)
add_custom_target(page_assets DEPENDS ${PAGE_ASSETS_CPP})
