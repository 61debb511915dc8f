# Allegro that one of our scripts built from Debian's source into a cache
# folder of its own (include/ and lib/liballeg.a), as the top CMakeLists.txt's
# velkor_allegro: scripts/windows's for Windows, scripts/web's for the browser.
include_guard(GLOBAL)

# velkor_prebuilt_allegro(VARIABLE PLATFORM SCRIPT [LIBRARIES...]): the cache
# variable VARIABLE names the folder, which a build for PLATFORM cannot go on
# without, and which SCRIPT is what makes; LIBRARIES are the system's ones
# that the library itself needs there.
function(velkor_prebuilt_allegro variable platform script)
  set(${variable} "" CACHE PATH "Allegro built for ${platform} (include/ and lib/liballeg.a)")
  set(folder "${${variable}}")
  if(NOT EXISTS "${folder}/lib/liballeg.a")
    message(FATAL_ERROR "No Allegro for ${platform} in ${variable} (\"${folder}\"): ${script} builds it")
  endif()
  target_include_directories(velkor_allegro INTERFACE ${folder}/include)
  target_link_libraries(velkor_allegro INTERFACE ${folder}/lib/liballeg.a ${ARGN})
endfunction()
