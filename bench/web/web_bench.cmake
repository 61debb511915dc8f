# The browser benchmark's driver (bench/web/web_bench.cpp): the three engines
# started as the browser tests start them (tests/web/engines.cpp), against
# the site scripts/web builds and the swap benchmark's page (cmake/web.cmake),
# and Lighthouse on the site when VELKOR_LIGHTHOUSE names its command.
# scripts/web-bench builds both, installs Lighthouse and runs it. The top CMakeLists.txt looks the
# engines and libraries up (cmake/browser_drivers.cmake); an engine the build
# does not find is named when the driver starts it (scripts/install-deps
# --test installs all three).
if(WIN32 OR NOT (CURL_FOUND AND nlohmann_json_FOUND AND ZLIB_FOUND))
  message(STATUS "No libcurl, nlohmann-json or zlib: no browser benchmark "
                 "(scripts/install-deps --test installs them)")
  return()
endif()
add_executable(velkor_web_bench
  ${PROJECT_SOURCE_DIR}/bench/web/web_bench.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/lighthouse.cpp)
target_link_libraries(velkor_web_bench PRIVATE velkor_browser_driving velkor_test_support)
target_include_directories(velkor_web_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/web ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(velkor_web_bench PRIVATE velkor_options CURL::libcurl nlohmann_json::nlohmann_json ZLIB::ZLIB)
velkor_web_driver_definitions(velkor_web_bench)
