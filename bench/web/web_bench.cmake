# The browser benchmark's driver (bench/web/web_bench.cpp): Debian's headless
# chromium driven through chromedriver with the browser tests' WebDriver
# client (tests/web), against the site scripts/web builds and the swap
# benchmark's page (cmake/web.cmake). scripts/web-bench builds both and runs it.
# The top CMakeLists.txt looks them up (cmake/browser_drivers.cmake).
if(WIN32 OR NOT (VELKOR_CHROMIUM AND VELKOR_CHROMEDRIVER AND CURL_FOUND AND nlohmann_json_FOUND
                 AND ZLIB_FOUND))
  message(STATUS "No chromium, chromedriver, libcurl, nlohmann-json or zlib: no browser benchmark "
                 "(scripts/install-deps --test installs them)")
  return()
endif()
add_executable(velkor_web_bench
  ${PROJECT_SOURCE_DIR}/bench/web/web_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/renderer_cpu.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/browser.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/webdriver.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/child_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/web/site.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/read_file.cpp)
target_include_directories(velkor_web_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/web ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(velkor_web_bench PRIVATE velkor_options CURL::libcurl nlohmann_json::nlohmann_json ZLIB::ZLIB)
target_compile_definitions(velkor_web_bench PRIVATE
  VELKOR_CHROMIUM="${VELKOR_CHROMIUM}"
  VELKOR_CHROMEDRIVER="${VELKOR_CHROMEDRIVER}")
