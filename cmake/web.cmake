# The browser game, built with Emscripten (scripts/web builds it and lays out
# the site).
#
# velkor.html, velkor.js, velkor.wasm and velkor.data make the game: the page
# (packaging/web/index.html as emcc's shell, with page.js and page.css beside
# it), the program's loader, the program, and the three themes packed as one
# file the loader unpacks into the program's in-memory file system, where the
# game opens them by the same relative paths as on the desktop (cpu/...).
#
# The program links the Allegro that scripts/web builds for the browser from
# Debian's source (the folder given as VELKOR_WEB_ALLEGRO;
# packaging/web/allegro says how).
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

set(VELKOR_WEB_ALLEGRO "" CACHE PATH "Allegro built for the browser (include/ and lib/liballeg.a)")
if(NOT EXISTS "${VELKOR_WEB_ALLEGRO}/lib/liballeg.a")
  message(FATAL_ERROR "No Allegro for the browser in VELKOR_WEB_ALLEGRO (\"${VELKOR_WEB_ALLEGRO}\"): "
                      "scripts/web builds it")
endif()
target_include_directories(velkor_allegro INTERFACE ${VELKOR_WEB_ALLEGRO}/include)
target_link_libraries(velkor_allegro INTERFACE ${VELKOR_WEB_ALLEGRO}/lib/liballeg.a)

set(VELKOR_WEB_DIR ${PROJECT_SOURCE_DIR}/packaging/web)
set_target_properties(velkor PROPERTIES SUFFIX ".html")
set(VELKOR_WAITING_FUNCTIONS "*(*)" main rest rest_callback do_line web_vsync timer_rest system_yield_timeslice)
list(JOIN VELKOR_WAITING_FUNCTIONS "," VELKOR_WAITING_FUNCTIONS)
target_link_options(velkor PRIVATE
  -sASYNCIFY "-sASYNCIFY_ONLY=[${VELKOR_WAITING_FUNCTIONS}]"
  -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web
  # Writing the .html at -O1 or above crashes 3.1.6's HTML minifier.
  -sMINIFY_HTML=0
  "SHELL:--shell-file ${VELKOR_WEB_DIR}/index.html")
set_property(TARGET velkor APPEND PROPERTY LINK_DEPENDS ${VELKOR_WEB_DIR}/index.html)

# The themes' pictures, one by one in a sorted order: emcc packs a folder in
# the order the file system lists it, which two clones need not share.
set(VELKOR_WEB_PICTURES)
foreach(theme ${VELKOR_THEMES})
  file(GLOB theme_pictures RELATIVE ${PROJECT_SOURCE_DIR}/assets ${PROJECT_SOURCE_DIR}/assets/${theme}/*.bmp)
  list(APPEND VELKOR_WEB_PICTURES ${theme_pictures})
endforeach()
list(SORT VELKOR_WEB_PICTURES)
foreach(picture ${VELKOR_WEB_PICTURES})
  target_link_options(velkor PRIVATE "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/${picture}@${picture}")
  set_property(TARGET velkor APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/assets/${picture})
endforeach()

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
  target_link_options(velkor_swap_bench PRIVATE
    -sASYNCIFY "-sASYNCIFY_ONLY=[${VELKOR_WAITING_FUNCTIONS}]"
    -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web -sMINIFY_HTML=0
    "SHELL:--shell-file ${PROJECT_SOURCE_DIR}/bench/web/swap_bench.html"
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/earth@earth")
  set_property(TARGET velkor_swap_bench APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/bench/web/swap_bench.html)
endif()
