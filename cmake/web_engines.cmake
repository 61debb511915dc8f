# The three engines' programs, which the browser tests and the browser
# benchmark both start (tests/web/engines.cpp), found once for both, so that
# the tests and the benchmark always drive the same browsers.
include_guard(GLOBAL)
find_program(VELKOR_CHROMIUM chromium)
find_program(VELKOR_CHROMEDRIVER chromedriver)
find_program(VELKOR_WEBKIT_DRIVER WebKitWebDriver)
find_program(VELKOR_MINIBROWSER MiniBrowser PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/webkit2gtk-4.1
             NO_DEFAULT_PATH)
find_program(VELKOR_FIREFOX firefox-esr)
find_program(VELKOR_XVFB Xvfb)

# `target` compiles tests/web/engines.cpp and writes copies of the site with
# their worker written anew by the build's own script (web_worker.cmake).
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
