# Hardening: the builds players get are built with the flags the distribution
# builds its own packages with.
#
# Included by the top CMakeLists.txt after the VELKOR_SANITIZE and VELKOR_FUZZ
# options and before the first target, since it sets directory-wide options
# that every target defined afterwards (the tests' too) takes up.
#
# Which builds:
#   - the optimised ones, Release, RelWithDebInfo (the default, the one the
#     tests build the Debian package from) and MinSizeRel, get everything:
#     position-independent executables, full RELRO (-z relro -z now),
#     _FORTIFY_SOURCE and the stack protector. _FORTIFY_SOURCE checks only
#     where the compiler optimises, so a Debug build gets no hardening but the
#     position-independent code, which costs a debugger nothing;
#   - sanitizer and fuzzing builds get none of it: AddressSanitizer brings its
#     own checks of the same faults, and its reports are easiest to read from
#     the plainest code.
#
# The flags come from dpkg-buildflags when it is there, so that they follow
# what Debian uses now, with every hardening feature on (bindnow is off by
# default) and its reproducibility features as Debian has them, without the
# optimisation flags (the build type picks -O and -g). Without it, the same
# flags as Debian 12 gives. Either way the source folder's path is written
# into the programs as ".", so that the same sources built in two folders give
# the same bytes.
#
# The Windows build (MinGW-w64) gets what Windows checks instead: address
# space layout randomisation (with 64-bit entropy) and no execution from data
# pages, with the stack protector and _FORTIFY_SOURCE. The browser build gets
# what the WebAssembly sandbox gives.
include_guard(GLOBAL)

if(VELKOR_SANITIZE OR VELKOR_FUZZ)
  message(STATUS "Hardening: off (sanitizer or fuzzing build)")
  return()
endif()

set(velkor_optimised_build "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
set(VELKOR_REPRODUCIBLE_FLAGS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)

# The browser build (Emscripten) runs in the browser's WebAssembly sandbox:
# calls through pointers are checked against their types, the call stack is
# out of the program's reach and no data can be run as code. Its C library
# has no stack protector (no __stack_chk_guard) and no fortified calls.
if(EMSCRIPTEN)
  add_compile_options(${VELKOR_REPRODUCIBLE_FLAGS})
  message(STATUS "Hardening of the browser build: the WebAssembly sandbox's")
  return()
endif()

if(WIN32)
  add_compile_options(${VELKOR_REPRODUCIBLE_FLAGS}
                      "$<${velkor_optimised_build}:-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${velkor_optimised_build}:-fstack-protector-strong>"
                   -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
  message(STATUS "Hardening of the Windows build: ASLR (high entropy), DEP; "
                 "optimised builds: -D_FORTIFY_SOURCE=2 -fstack-protector-strong")
  return()
endif()

# -fPIE for the executables' code and -pie at their link; shared libraries
# get -fPIC as always.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(VELKOR_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(VELKOR_DPKG_BUILDFLAGS)

# Sets <variable> to the list of flags dpkg-buildflags gives for <kind>
# (CPPFLAGS, CXXFLAGS or LDFLAGS); empty when it fails.
function(velkor_dpkg_buildflags kind variable)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all"
            ${VELKOR_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status
    ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # Optimisation and debugging information are the build type's business.
  list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9a-z]*)$")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()

set(VELKOR_HARDENING_SOURCE "Debian 12's flags (no dpkg-buildflags)")
set(VELKOR_HARDENING_COMPILE_FLAGS -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
set(VELKOR_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
if(VELKOR_DPKG_BUILDFLAGS)
  velkor_dpkg_buildflags(CPPFLAGS dpkg_cppflags)
  velkor_dpkg_buildflags(CXXFLAGS dpkg_cxxflags)
  velkor_dpkg_buildflags(LDFLAGS dpkg_ldflags)
  # Taken only whole: a dpkg-buildflags that said nothing for one kind would
  # otherwise leave the build silently half hardened.
  if(dpkg_cppflags AND dpkg_cxxflags AND dpkg_ldflags)
    set(VELKOR_HARDENING_SOURCE "dpkg-buildflags")
    set(VELKOR_HARDENING_COMPILE_FLAGS ${dpkg_cppflags} ${dpkg_cxxflags})
    set(VELKOR_HARDENING_LINK_FLAGS ${dpkg_ldflags})
  endif()
endif()

# dpkg-buildflags maps the folder it runs in; the source folder is mapped
# here whatever folder cmake runs in.
list(FILTER VELKOR_HARDENING_COMPILE_FLAGS EXCLUDE REGEX "^-f(file|debug|macro)-prefix-map=")
add_compile_options(${VELKOR_REPRODUCIBLE_FLAGS})
add_compile_options("$<${velkor_optimised_build}:${VELKOR_HARDENING_COMPILE_FLAGS}>")
add_link_options("$<${velkor_optimised_build}:${VELKOR_HARDENING_LINK_FLAGS}>")
list(JOIN VELKOR_HARDENING_COMPILE_FLAGS " " compile_flags_shown)
list(JOIN VELKOR_HARDENING_LINK_FLAGS " " link_flags_shown)
message(STATUS "Hardening of optimised builds, from ${VELKOR_HARDENING_SOURCE}: "
               "${compile_flags_shown}, linked with ${link_flags_shown}")
