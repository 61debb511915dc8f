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
  ${PROJECT_SOURCE_DIR}/bench/web/bench_basics.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/site_sizes.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/page_watch.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/load_measures.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/swap_and_idle.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/engine_measure.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/phone_profile.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/report.cpp
  ${PROJECT_SOURCE_DIR}/bench/web/lighthouse.cpp)
target_link_libraries(velkor_web_bench PRIVATE velkor_browser_driving velkor_test_support)
target_link_libraries(velkor_web_bench PRIVATE velkor_options CURL::libcurl nlohmann_json::nlohmann_json ZLIB::ZLIB)
velkor_web_driver_definitions(velkor_web_bench)
# The scripts the driver puts at the head of the pages it serves.
velkor_embed_text(velkor_web_bench ${PROJECT_SOURCE_DIR}/bench/web/frame_watch.js
                  ${PROJECT_SOURCE_DIR}/bench/web/clock_pin.js)
