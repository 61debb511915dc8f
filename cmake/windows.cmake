# The Windows game, cross-compiled with MinGW-w64 (cmake/mingw-w64-x86_64.cmake;
# scripts/windows builds it and packs the zip).
#
# velkor.exe is a windowed program (no console), linked statically with the
# Allegro that scripts/windows builds from Debian's source (the folder given
# as VELKOR_WINDOWS_ALLEGRO) and with the compiler's runtimes, so the zip
# ships no DLL. It carries the icon and its version as Windows resources.
#
# `cmake --install` lays out what the zip holds:
#   velkor.exe, THEME/ for each theme    the game beside its themes (VELKOR_THEMES)
#   README.txt                           how to play, what the game needs
#   copyright.txt                        the copyright, and the notices of
#                                        the libraries inside velkor.exe
include_guard(GLOBAL)

# The top CMakeLists.txt's velkor_allegro, for Windows.
include(${CMAKE_CURRENT_LIST_DIR}/prebuilt_allegro.cmake)
velkor_prebuilt_allegro(VELKOR_WINDOWS_ALLEGRO Windows scripts/windows
                        ddraw dinput dsound dxguid winmm gdi32 ole32 user32 kernel32)
target_compile_definitions(velkor_allegro INTERFACE ALLEGRO_STATICLINK)

set(VELKOR_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(VELKOR_WINDOWS_OUT ${PROJECT_BINARY_DIR}/packaging/windows)
file(MAKE_DIRECTORY ${VELKOR_WINDOWS_OUT})

# The icon, from the art program's PNG icons.
add_custom_command(
  OUTPUT ${VELKOR_WINDOWS_OUT}/velkor.ico
  COMMAND ${VELKOR_WINDOWS_DIR}/png-to-ico ${VELKOR_WINDOWS_OUT}/velkor.ico
          48:${PROJECT_SOURCE_DIR}/packaging/icons/velkor-48.png
          256:${PROJECT_SOURCE_DIR}/packaging/icons/velkor-256.png
  DEPENDS ${VELKOR_WINDOWS_DIR}/png-to-ico
          ${PROJECT_SOURCE_DIR}/packaging/icons/velkor-48.png
          ${PROJECT_SOURCE_DIR}/packaging/icons/velkor-256.png
  VERBATIM)
configure_file(${VELKOR_WINDOWS_DIR}/velkor.rc.in ${VELKOR_WINDOWS_OUT}/velkor.rc @ONLY)
set_source_files_properties(${VELKOR_WINDOWS_OUT}/velkor.rc PROPERTIES
  OBJECT_DEPENDS ${VELKOR_WINDOWS_OUT}/velkor.ico)
target_sources(velkor PRIVATE ${VELKOR_WINDOWS_OUT}/velkor.rc)

# A windowed program, with everything inside it, stripped (the zip is for
# players). The link writes no time stamp, so two builds of the same sources
# give the same bytes.
target_link_options(velkor PRIVATE -mwindows -static -static-libgcc -static-libstdc++
                    -s -Wl,--no-insert-timestamp)

# Windows' own editors want CRLF line ends.
function(velkor_windows_text output)
  set(text "")
  foreach(input ${ARGN})
    file(READ ${input} part)
    string(APPEND text "${part}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  endforeach()
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()
velkor_windows_text(${VELKOR_WINDOWS_OUT}/README.txt ${VELKOR_WINDOWS_DIR}/README.txt)
velkor_windows_text(${VELKOR_WINDOWS_OUT}/copyright.txt
                    ${PROJECT_SOURCE_DIR}/packaging/copyright ${VELKOR_WINDOWS_DIR}/third-party.txt)

install(TARGETS velkor RUNTIME DESTINATION .)
# The folders of the game's themes (VELKOR_THEMES, the top CMakeLists.txt).
list(TRANSFORM VELKOR_THEMES PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE velkor_theme_folders)
install(DIRECTORY ${velkor_theme_folders}
        DESTINATION . FILES_MATCHING PATTERN "*.bmp")
install(FILES ${VELKOR_WINDOWS_OUT}/README.txt ${VELKOR_WINDOWS_OUT}/copyright.txt DESTINATION .)
