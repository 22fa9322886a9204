# What a Debian package of the program holds: the program's folder (the
# executable beside resources/, as the program finds its sounds) under
# /usr/lib, a link to it on the PATH, the desktop entry and the icons.
# The version is the one the program reports, written once in config/.
file(STRINGS ${PROJECT_SOURCE_DIR}/config/program_context.cpp TOVALI_VERSION_LINE
     REGEX "kVersion = \"[^\"]+\"")
string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" TOVALI_VERSION "${TOVALI_VERSION_LINE}")
file(GLOB PACKAGED_SOUNDS ${PROJECT_SOURCE_DIR}/resources/*.wav)

set(PROGRAM_FOLDER lib/tovali-mood-tracker)
install(TARGETS tovali-mood-tracker RUNTIME DESTINATION ${PROGRAM_FOLDER})
install(FILES ${PACKAGED_SOUNDS} DESTINATION ${PROGRAM_FOLDER}/resources)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../${PROGRAM_FOLDER}/tovali-mood-tracker
     ${CMAKE_BINARY_DIR}/packaging/tovali-mood-tracker SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tovali-mood-tracker DESTINATION bin)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tovali-mood-tracker.desktop
        DESTINATION share/applications)
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION share/icons/hicolor/${size}/apps RENAME tovali-mood-tracker.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovali-mood-tracker)
set(CPACK_PACKAGE_VERSION ${TOVALI_VERSION})
set(CPACK_PACKAGE_VENDOR Fernwick)
set(CPACK_PACKAGE_CONTACT "Fernwick <releases@fernwick.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A tiny desktop mood keypad")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
