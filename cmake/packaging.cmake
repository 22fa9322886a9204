# What a Debian package of the program holds: the program's folder (the
# executable beside resources/, as the program finds its sounds, and the
# package-managed marker) under /usr/lib, a link to it on the PATH, the
# desktop entry, the icons, the copyright file and the changelog.
# The version and the identifier are the ones the program reports, written
# once in config/.
function(read_app_context_text name out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/config/program_context.cpp line REGEX "${name} = \"[^\"]+\"")
  string(REGEX REPLACE ".*${name} = \"([^\"]+)\".*" "\\1" value "${line}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
read_app_context_text(kVersion TOVALI_VERSION)
# The login item the program writes names its icon by the identifier, so the
# icons are installed under that name and the menu entry uses it too.
read_app_context_text(kIdentifier APP_ICON_NAME)
file(GLOB PACKAGED_SOUNDS ${PROJECT_SOURCE_DIR}/resources/*.wav)

set(PROGRAM_FOLDER lib/tovali-mood-tracker)
install(TARGETS tovali-mood-tracker RUNTIME DESTINATION ${PROGRAM_FOLDER})
install(FILES ${PACKAGED_SOUNDS} DESTINATION ${PROGRAM_FOLDER}/resources)

# An empty file beside the executable that tells the program the package
# manager owns its folder: the program then leaves updates to new packages.
# The update archive never carries it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(TOUCH ${CMAKE_BINARY_DIR}/packaging/package-managed)
install(FILES ${CMAKE_BINARY_DIR}/packaging/package-managed DESTINATION ${PROGRAM_FOLDER})

file(CREATE_LINK ../${PROGRAM_FOLDER}/tovali-mood-tracker
     ${CMAKE_BINARY_DIR}/packaging/tovali-mood-tracker SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tovali-mood-tracker DESTINATION bin)

configure_file(${PROJECT_SOURCE_DIR}/packaging/tovali-mood-tracker.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/tovali-mood-tracker.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tovali-mood-tracker.desktop
        DESTINATION share/applications)
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION share/icons/hicolor/${size}/apps RENAME ${APP_ICON_NAME}.png)
endforeach()

# A package without a Debian revision is a native one, whose changelog is
# changelog.gz. Its date is the build's (SOURCE_DATE_EPOCH when set).
set(DOC_FOLDER share/doc/tovali-mood-tracker)
string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc INPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${DOC_FOLDER})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovali-mood-tracker)
set(CPACK_PACKAGE_VERSION ${TOVALI_VERSION})
set(CPACK_PACKAGE_VENDOR Fernwick)
set(CPACK_PACKAGE_CONTACT "Fernwick <releases@fernwick.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tiny desktop mood keypad")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Five keys, from Terrible to Excellent: one press stores today's mood in\n"
       "a local database. A history lists every day with a streak of logged\n"
       "days; any day can be opened to change its mood or write a note. The\n"
       "keypad hides to the tray and comes back with Ctrl+Alt+Space.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page's fonts on Debian: Liberation Mono for its text and Noto Color
# Emoji for the mood faces; without them both fall back to what the system has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-noto-color-emoji")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
