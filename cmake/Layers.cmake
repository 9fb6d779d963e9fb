# SPDX-License-Identifier: GPL-3.0-or-later
# The layers, held by the compiler: a library's headers are reachable only through its
# own include folder in the build tree, and a target gets that folder only by linking
# the library. Sources keep writing "summing/X.h", "platform/Y.h": the folder
# ${CMAKE_BINARY_DIR}/include/<target>/ holds nothing but a link named after the
# source folder (or, for a library that is part of a folder, one link per header).
#
#   tallora_export_headers(<target> <folder>)                 the whole source folder
#   tallora_export_headers(<target> <folder> FILES h1 h2 ...) only these headers of it
#
# An include of a higher layer's header from a lower one ("app/MainUnit.h" in
# summing/) then fails to compile: no include path leads to app/.
function(tallora_export_headers target folder)
  cmake_parse_arguments(E "" "" "FILES" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(source ${CMAKE_SOURCE_DIR}/${folder})
  # Made afresh at every configure, so a header taken off the list is gone.
  file(REMOVE_RECURSE ${root})
  if(E_FILES)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS E_FILES)
      if(NOT EXISTS ${source}/${header})
        message(FATAL_ERROR "tallora_export_headers: ${folder}/${header} does not exist")
      endif()
      file(CREATE_LINK ${source}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
