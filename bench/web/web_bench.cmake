# The browser benchmark's driver (bench/web/web_bench.cpp): the three engines
# started as the browser tests start them (tests/web/engines.cpp), against
# the site scripts/web builds and the swap benchmark's page (cmake/web.cmake).
# scripts/web-bench builds both and runs it. An engine the build does not find
# is named when the driver starts it (scripts/install-deps --test installs all
# three).
find_program(VELKOR_CHROMIUM chromium)
find_program(VELKOR_CHROMEDRIVER chromedriver)
find_program(VELKOR_WEBKIT_DRIVER WebKitWebDriver)
find_program(VELKOR_MINIBROWSER MiniBrowser PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/webkit2gtk-4.1
             NO_DEFAULT_PATH)
find_program(VELKOR_FIREFOX firefox-esr)
find_program(VELKOR_XVFB Xvfb)
find_package(CURL QUIET)
find_package(nlohmann_json 3 QUIET)
find_package(ZLIB QUIET)
if(WIN32 OR NOT (CURL_FOUND AND nlohmann_json_FOUND AND ZLIB_FOUND))
  message(STATUS "No libcurl, nlohmann-json or zlib: no browser benchmark "
                 "(scripts/install-deps --test installs them)")
  return()
endif()
add_executable(velkor_web_bench
  ${PROJECT_SOURCE_DIR}/bench/web/web_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/engines.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/renderer_cpu.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/browser.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/webdriver.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/marionette.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/child_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/site.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/command.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/read_file.cpp)
target_include_directories(velkor_web_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/web ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(velkor_web_bench PRIVATE velkor_options CURL::libcurl nlohmann_json::nlohmann_json ZLIB::ZLIB)
target_compile_definitions(velkor_web_bench PRIVATE
  VELKOR_CHROMIUM="${VELKOR_CHROMIUM}"
  VELKOR_CHROMEDRIVER="${VELKOR_CHROMEDRIVER}"
  VELKOR_WEBKIT_DRIVER="${VELKOR_WEBKIT_DRIVER}"
  VELKOR_MINIBROWSER="${VELKOR_MINIBROWSER}"
  VELKOR_FIREFOX="${VELKOR_FIREFOX}"
  VELKOR_XVFB="${VELKOR_XVFB}"
  VELKOR_CMAKE="${CMAKE_COMMAND}"
  VELKOR_WORKER_SCRIPT="${PROJECT_SOURCE_DIR}/cmake/web_worker.cmake"
  VELKOR_WORKER_TEMPLATE="${PROJECT_SOURCE_DIR}/packaging/web/service-worker.js")
