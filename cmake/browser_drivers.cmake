# The browsers, their drivers and the libraries that the browser tests
# (tests/CMakeLists.txt) and the browser benchmark (bench/web/web_bench.cmake)
# drive them with, looked up once here for both. Each of them says what it
# does when one is missing (scripts/install-deps --test installs them all).
include_guard(GLOBAL)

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

# The programs `target` starts the three engines with (velkor_browser_driving
# compiles tests/web/engines.cpp with them), and the build's own script that
# writes a copy of the site's worker anew (web_worker.cmake), for the tests
# and the benchmark, which write copies of the site.
function(velkor_web_driver_definitions target)
  target_compile_definitions(${target} PRIVATE
    VELKOR_CMAKE="${CMAKE_COMMAND}"
    VELKOR_WORKER_SCRIPT="${PROJECT_SOURCE_DIR}/cmake/web_worker.cmake"
    VELKOR_WORKER_TEMPLATE="${PROJECT_SOURCE_DIR}/packaging/web/service-worker.js"
    VELKOR_CHROMIUM="${VELKOR_CHROMIUM}"
    VELKOR_CHROMEDRIVER="${VELKOR_CHROMEDRIVER}"
    VELKOR_WEBKIT_DRIVER="${VELKOR_WEBKIT_DRIVER}"
    VELKOR_MINIBROWSER="${VELKOR_MINIBROWSER}"
    VELKOR_FIREFOX="${VELKOR_FIREFOX}"
    VELKOR_XVFB="${VELKOR_XVFB}")
endfunction()
