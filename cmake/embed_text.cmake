# Text files a program carries in itself: the scripts the tests and the bench
# give to a browser or an interpreter, kept as files of their own so that
# they read, and are checked, as the language they are in.
#
# velkor_embed_text(target file...) makes, for each file, a header
# "<name>.h" in an include folder of the target's own, where <name> is the
# file's name with its dots as underscores (page_reader.js: page_reader_js.h);
# it declares the text as `<NAME>`, upper case (PAGE_READER_JS). The header
# is made again whenever its file changes.
if(CMAKE_SCRIPT_MODE_FILE)
  # Run as a script at build time: one file to one header.
  file(READ "${input}" text)
  if(text MATCHES "\\)velkor_text\"")
    message(FATAL_ERROR "${input} holds the raw string's end mark")
  endif()
  file(WRITE "${output}.part"
       "// Made from ${input} at build time: edit that file.\n#pragma once\n\n"
       "inline const char *const ${variable} = R\"velkor_text(${text})velkor_text\";\n")
  file(RENAME "${output}.part" "${output}")
  return()
endif()

function(velkor_embed_text target)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}_text")
  file(MAKE_DIRECTORY "${folder}")
  set(headers)
  foreach(file ${ARGN})
    get_filename_component(input "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    string(REPLACE "." "_" name "${name}")
    string(REPLACE "-" "_" name "${name}")
    string(TOUPPER "${name}" variable)
    set(output "${folder}/${name}.h")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -Dinput=${input} -Doutput=${output} -Dvariable=${variable}
              -P "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
      DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
      COMMENT "Embedding ${file}")
    list(APPEND headers "${output}")
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE "${folder}")
endfunction()
