# The browser game, built with Emscripten (scripts/web builds it and lays out
# the site).
#
# velkor.html, velkor.js and velkor.wasm make the game: the page
# (packaging/web/index.html as emcc's shell, with page.js and page.css beside
# it), the program's loader and the program; painter.js and painter.wasm,
# with packaging/web/theme-painter.js, paint the themes' pictures. The site
# (site/, below) stores the programs and loaders gzipped and adds the web app
# manifest, the icons and the service worker. The page has a theme painted
# when the game says a map of it is coming and puts its pictures into the
# program's in-memory file system, where the game opens them by the same
# relative paths as on the desktop (cpu/...): the game starts with its first
# map's theme alone, and the others follow while it is played.
#
# The program links the Allegro that scripts/web builds for the browser from
# Debian's source (the folder given as VELKOR_WEB_ALLEGRO;
# ports/allegro-web says how). The library's own header for the page,
# weballeg.h, is installed there beside allegro.h, so the game includes both
# from the same folder.
#
# The game's loop waits as on the desktop, in rest() and once a frame; in the
# browser a wait must hand control back to the page, which ASYNCIFY does by
# unwinding the program's stack and winding it up again later. Only the
# functions that can be on the stack during a wait are instrumented
# (ASYNCIFY_ONLY): all of the game's own code, which is C++ and so has names
# with their parameters, "name(...)" (the pattern *(*) ); main; and, of the
# library, its waits and the functions that reach them: rest() and
# rest_callback(), do_line() (whose callback is a slide's step, which rests)
# and the platform's waits. Binaryen inlines small functions before it
# instruments, so patterns that cover whole groups are safer than single
# names. Instrumenting the whole program instead makes the wasm 596 KB
# rather than 361 KB.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/prebuilt_allegro.cmake)
velkor_prebuilt_allegro(VELKOR_WEB_ALLEGRO "the browser" scripts/web)

set(VELKOR_WEB_DIR ${PROJECT_SOURCE_DIR}/packaging/web)
set_target_properties(velkor PROPERTIES SUFFIX ".html")
set(VELKOR_WAITING_FUNCTIONS "*(*)" main rest rest_callback do_line web_vsync timer_rest system_yield_timeslice)
list(JOIN VELKOR_WAITING_FUNCTIONS "," VELKOR_WAITING_FUNCTIONS)
# A program that runs in a page, waits as the game does, and is laid out in
# SHELL, emcc's shell page; the rest of the arguments are the program's own
# link options.
function(velkor_web_page target shell)
  target_link_options(${target} PRIVATE
    -sASYNCIFY "-sASYNCIFY_ONLY=[${VELKOR_WAITING_FUNCTIONS}]"
    -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web
    ${ARGN}
    # Writing the .html at -O1 or above crashes 3.1.6's HTML minifier.
    -sMINIFY_HTML=0
    "SHELL:--shell-file ${shell}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${shell})
endfunction()
velkor_web_page(velkor ${VELKOR_WEB_DIR}/index.html
  # The page writes the themes' pictures into the program's files.
  -sFORCE_FILESYSTEM "-sEXPORTED_RUNTIME_METHODS=[FS]")

# The themes' painter (tools/draw_themes/paint_in_page.cpp): the art
# program's drawing built for a web worker, which the page has paint each
# theme's pictures into BMP files when the game says a map of it is coming
# (packaging/web/theme-painter.js). The pictures are the art program's, byte
# for byte: painted, a theme costs its code rather than its 0.1 to 1.5 MB of
# pictures on the network.
add_executable(velkor_painter ${PROJECT_SOURCE_DIR}/tools/draw_themes/paint_in_page.cpp)
target_link_libraries(velkor_painter PRIVATE velkor_art)
set_target_properties(velkor_painter PROPERTIES OUTPUT_NAME painter SUFFIX ".js")
target_link_options(velkor_painter PRIVATE -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH -sFORCE_FILESYSTEM
  "-sEXPORTED_RUNTIME_METHODS=[FS,ccall]")

# Each theme's pictures also as one gzipped tar file (ustar, which the page
# reads), for a fast line only: there fetching the first map's theme is
# sooner than painting it, and the page races the two (packaging/web/page.js).
# The files in a sorted order, with no owner, time or mode of the machine
# that packed them, so that two clones pack the same bytes. The worker's
# copy leaves them out: with no network the page paints.
set(VELKOR_WEB_THEME_FILES)
foreach(theme ${VELKOR_THEMES})
  file(GLOB theme_pictures RELATIVE ${PROJECT_SOURCE_DIR}/assets ${PROJECT_SOURCE_DIR}/assets/${theme}/*.bmp)
  list(SORT theme_pictures)
  set(theme_sources ${theme_pictures})
  list(TRANSFORM theme_sources PREPEND ${PROJECT_SOURCE_DIR}/assets/)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${theme}.tar.gz
    COMMAND tar --create --format=ustar --blocking-factor=1 --owner=0 --group=0 --numeric-owner --mode=0644 --mtime=@0
            --file=${CMAKE_BINARY_DIR}/${theme}.tar -C ${PROJECT_SOURCE_DIR}/assets ${theme_pictures}
    COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/${theme}.tar
    DEPENDS ${theme_sources}
    COMMENT "Packing the ${theme} theme for the browser" VERBATIM)
  list(APPEND VELKOR_WEB_THEME_FILES ${CMAKE_BINARY_DIR}/${theme}.tar.gz)
endforeach()
add_custom_target(velkor_web_themes ALL DEPENDS ${VELKOR_WEB_THEME_FILES})
add_dependencies(velkor velkor_web_themes)

# The two programs and their loaders are stored gzipped (-n: no name or
# time of the machine's in them, so two clones pack the same bytes); the page
# unpacks them with the browser's own decompression, so that a host that
# compresses nothing still sends a third of their size or less.
set(VELKOR_WEB_PACKED)
foreach(file velkor.wasm velkor.js painter.wasm painter.js)
  set(program_target velkor)
  if(file MATCHES "^painter")
    set(program_target velkor_painter)
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}.gz
    COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/${file} > ${CMAKE_BINARY_DIR}/${file}.gz
    DEPENDS ${program_target} ${CMAKE_BINARY_DIR}/${file}
    COMMENT "Packing ${file} for the browser" VERBATIM)
  list(APPEND VELKOR_WEB_PACKED ${CMAKE_BINARY_DIR}/${file}.gz)
endforeach()
# The site as players get it, in site/ (scripts/web copies it out): the page
# under its usual name beside everything it loads, the web app manifest with
# the game's icons, so that browsers offer to install it, and the service
# worker that keeps the whole site for play with no network, written last
# from the others' hashes (web_worker.cmake). The paths are relative, so the
# folder works from any place on any static host.
set(VELKOR_SITE ${CMAKE_BINARY_DIR}/site)
set(VELKOR_SITE_SOURCES ${VELKOR_WEB_DIR}/page.js ${VELKOR_WEB_DIR}/page.css ${VELKOR_WEB_DIR}/manifest.webmanifest
    ${VELKOR_WEB_DIR}/theme-painter.js
    ${PROJECT_SOURCE_DIR}/packaging/icons/velkor-48.png ${PROJECT_SOURCE_DIR}/packaging/icons/velkor-256.png)
add_custom_command(OUTPUT ${VELKOR_SITE}/service-worker.js
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELKOR_SITE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELKOR_SITE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/velkor.html ${VELKOR_SITE}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${VELKOR_WEB_PACKED} ${VELKOR_WEB_THEME_FILES} ${VELKOR_SITE_SOURCES} ${VELKOR_SITE}
  COMMAND ${CMAKE_COMMAND} -DSITE=${VELKOR_SITE} -DTEMPLATE=${VELKOR_WEB_DIR}/service-worker.js
          -P ${PROJECT_SOURCE_DIR}/cmake/web_worker.cmake
  # The program's link writes velkor.html, velkor.js and velkor.wasm together.
  DEPENDS velkor velkor_painter ${VELKOR_WEB_PACKED} ${VELKOR_WEB_THEME_FILES} ${VELKOR_SITE_SOURCES} ${VELKOR_WEB_DIR}/service-worker.js
          ${PROJECT_SOURCE_DIR}/cmake/web_worker.cmake
  COMMENT "Laying out the site with its service worker" VERBATIM)
add_custom_target(velkor_site ALL DEPENDS ${VELKOR_SITE}/service-worker.js)

# The map lab, for node rather than a page: it reads and writes the files of
# the machine it runs on, so a test can have it draw boards in the browser
# build's code and compare its pictures with the Linux lab's.
set_target_properties(velkor-maps PROPERTIES SUFFIX ".js")
target_link_options(velkor-maps PRIVATE -sNODERAWFS -sENVIRONMENT=node -sEXIT_RUNTIME -sALLOW_MEMORY_GROWTH)

# The swap benchmark (bench/web/swap_bench.cpp): a player's neighbour swap
# timed in the page with the browser's platform, linked and made to wait as
# the game is. Laid out as a site of its own, index.html beside what it
# loads, with the one theme it draws; scripts/web-bench builds and drives it.
# Binaryen inlines rest() into the slide's step here, which the game's list
# covers as C++ code: its link warns that rest and rest_callback are gone.
if(VELKOR_BENCHMARKS)
  add_executable(velkor_swap_bench ${PROJECT_SOURCE_DIR}/bench/web/swap_bench.cpp)
  target_link_libraries(velkor_swap_bench PRIVATE velkor_game)
  target_include_directories(velkor_swap_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  set_target_properties(velkor_swap_bench PROPERTIES SUFFIX ".html" OUTPUT_NAME index
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/swap_bench_site)
  velkor_web_page(velkor_swap_bench ${PROJECT_SOURCE_DIR}/bench/web/swap_bench.html
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/earth@earth")
endif()
