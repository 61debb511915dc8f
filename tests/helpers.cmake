# The tests' helpers that the browser benchmark (bench/web/web_bench.cmake)
# links as well, each built once for all that link it. The top CMakeLists.txt
# includes this file whenever the tests or the benchmarks are built, since a
# build of the benchmarks need not build the tests; the tests' own libraries
# are in tests/CMakeLists.txt.

# Helpers of the tests alone, no part of any program that ships: BMP files
# written byte by byte, a command runner, children that die with the test and
# scratch folders that go with it.
add_library(velkor_test_support STATIC
  tests/support/bmp_file.cpp
  tests/support/child.cpp
  tests/support/command.cpp
  tests/support/memcheck_report.cpp
  tests/support/read_file.cpp
  tests/support/scratch_folder.cpp)
target_include_directories(velkor_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(velkor_test_support PUBLIC velkor_options)

# A browser of each engine started and driven (tests/web): its WebDriver or
# Marionette client behind one browser interface, the renderer's CPU time,
# and the game's site served from 127.0.0.1 by the server script it carries.
# The browser tests and the browser benchmark link it.
if(NOT WIN32 AND CURL_FOUND AND nlohmann_json_FOUND AND ZLIB_FOUND)
  add_library(velkor_browser_driving STATIC
    tests/web/browser.cpp
    tests/web/child_process.cpp
    tests/web/engines.cpp
    tests/web/marionette.cpp
    tests/web/renderer_cpu.cpp
    tests/web/site.cpp
    tests/web/webdriver.cpp)
  target_include_directories(velkor_browser_driving PUBLIC ${PROJECT_SOURCE_DIR}/tests/web)
  target_link_libraries(velkor_browser_driving PUBLIC velkor_test_support CURL::libcurl nlohmann_json::nlohmann_json)
  velkor_web_driver_definitions(velkor_browser_driving)
  velkor_embed_text(velkor_browser_driving tests/web/site_server.py)
endif()
