# Installation and packaging rules.
#
# `cmake --install` lays Velkor out the way desktop games are (default prefix
# /usr/local):
#   bin/velkor                              the launcher players start
#   games/velkor                            a link to it, where Debian keeps games
#   lib/velkor/velkor                       the game itself
#   share/velkor/THEME/*.bmp                each theme of VELKOR_THEMES
#   share/applications/velkor.desktop       the menu entry
#   share/metainfo/velkor.metainfo.xml      what software centres show
#   share/icons/hicolor/{48x48,256x256}/apps/velkor.png
#   share/man/man6/velkor.6.gz              the manual page
#   share/doc/velkor/{copyright,changelog.gz}
# CPack turns the same layout into a Debian package with the prefix /usr.
include(GNUInstallDirs)

set(VELKOR_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VELKOR_GAME_DIR lib/velkor)
set(VELKOR_THEMES_DIR ${CMAKE_INSTALL_DATADIR}/velkor)

# The game opens its themes relative to its working directory, so players
# start a launcher that changes into the themes folder. It finds both from its
# own place, by paths relative to the bin folder, so that a prefix that was
# moved (or given only at install time) still works; only folders set as
# absolute paths are written into it as they are.
function(velkor_path_from_launcher destination result)
  if(IS_ABSOLUTE "${destination}")
    set(${result} "${destination}" PARENT_SCOPE)
  elseif(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(${result} "${CMAKE_INSTALL_PREFIX}/${destination}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH relative "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${destination}")
    set(${result} "$here/${relative}" PARENT_SCOPE)
  endif()
endfunction()
velkor_path_from_launcher("${VELKOR_THEMES_DIR}" VELKOR_LAUNCHER_THEMES)
velkor_path_from_launcher("${VELKOR_GAME_DIR}/velkor" VELKOR_LAUNCHER_GAME)
configure_file(${VELKOR_PACKAGING_DIR}/velkor.in ${PROJECT_BINARY_DIR}/packaging/velkor @ONLY)
configure_file(${VELKOR_PACKAGING_DIR}/velkor.6.in ${PROJECT_BINARY_DIR}/packaging/velkor.6 @ONLY)

# The changelog's newest entry names the version it describes; a version in
# project() that the changelog does not know yet would ship a package whose
# history stops one release early.
file(STRINGS ${VELKOR_PACKAGING_DIR}/changelog VELKOR_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VELKOR_CHANGELOG_TOP MATCHES "^velkor \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not begin with an entry for velkor ${PROJECT_VERSION}")
endif()
# Software centres show the newest release of the metainfo as the version.
file(READ ${VELKOR_PACKAGING_DIR}/velkor.metainfo.xml VELKOR_METAINFO)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELKOR_PACKAGING_DIR}/velkor.metainfo.xml)
string(REGEX MATCH "<release version=\"([^\"]*)\"" VELKOR_METAINFO_RELEASE "${VELKOR_METAINFO}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/velkor.metainfo.xml does not list release ${PROJECT_VERSION} first")
endif()

# Manual pages and the changelog are installed compressed, without the name
# and time stamp that would make two builds of the same sources differ.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/velkor.6.gz
  COMMAND gzip -9nkf velkor.6
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/velkor.6
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
  VERBATIM)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${VELKOR_PACKAGING_DIR}/changelog changelog
  COMMAND gzip -9nf changelog
  DEPENDS ${VELKOR_PACKAGING_DIR}/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
  VERBATIM)
add_custom_target(velkor_install_files ALL
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/velkor.6.gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

# Folders the install creates are world-readable whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS velkor RUNTIME DESTINATION ${VELKOR_GAME_DIR})
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/velkor DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian keeps games in a games folder; the launcher stays in bin, on every
# PATH (root's has no games folder), and the games folder links to it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(VELKOR_GAMES_LINK "${CMAKE_INSTALL_BINDIR}/velkor")
else()
  file(RELATIVE_PATH VELKOR_GAMES_LINK "/prefix/games" "/prefix/${CMAKE_INSTALL_BINDIR}/velkor")
endif()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/games)
file(CREATE_LINK "${VELKOR_GAMES_LINK}" ${PROJECT_BINARY_DIR}/packaging/games/velkor SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/packaging/games/velkor DESTINATION games)
# The folders of the game's themes (VELKOR_THEMES, the top CMakeLists.txt).
list(TRANSFORM VELKOR_THEMES PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE velkor_theme_folders)
install(DIRECTORY ${velkor_theme_folders}
        DESTINATION ${VELKOR_THEMES_DIR}
        FILES_MATCHING PATTERN "*.bmp")
install(FILES ${VELKOR_PACKAGING_DIR}/velkor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Its component id is the menu entry's name, which its launchable names.
install(FILES ${VELKOR_PACKAGING_DIR}/velkor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48 256)
  install(FILES ${VELKOR_PACKAGING_DIR}/icons/velkor-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME velkor.png)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/packaging/velkor.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${VELKOR_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package ----
# `cpack --config <build>/CPackConfig.cmake` writes velkor_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Velkor maintainers")
set(CPACK_PACKAGE_CONTACT "Velkor maintainers <maintainers@users.noreply.c-seed-776a3d30.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The libraries the game links (the Allegro 4 runtime, the C and C++
# runtimes) come from dpkg-shlibdeps; xmessage, which shows the game's message
# boxes, is a program it runs, which no linker sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "x11-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "swap-based network puzzle")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A power generator and ten nodes stand on a board of 16 x 11 cells; between
them runs a network of straight, corner, three-way and four-way pieces that
joins every node to the generator. Every map is built as a working network
and then scrambled before your eyes: put it back together by swapping cells,
within the moves the level allows. Three themes: a circuit board, a dinosaur
world and the earth seen from above.")
include(CPack)
