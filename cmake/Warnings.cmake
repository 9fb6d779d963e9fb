# SPDX-License-Identifier: GPL-3.0-or-later
# Compiler warnings. Every target gets -Wall -Wextra (top CMakeLists.txt); the number
# model, the adding run and tallora-sum, where a silent narrowing or sign change would
# change a result, also the conversion and shadowing warnings:
#
#   tallora_strict_warnings(<target>...)
#
# TALLORA_WERROR (on in tools/test.sh's release build) makes every warning of the
# whole build an error.
option(TALLORA_WERROR "Treat compiler warnings as errors" OFF)
if(TALLORA_WERROR)
  add_compile_options(-Werror)
endif()

function(tallora_strict_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow)
  endforeach()
endfunction()
