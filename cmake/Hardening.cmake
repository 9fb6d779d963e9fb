# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags for the optimised builds, as dpkg-buildflags gives them with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (on Debian 12: -D_FORTIFY_SOURCE=2,
# -fstack-protector-strong, -Wformat -Werror=format-security, -Wl,-z,relro -Wl,-z,now).
# Only the hardening flags are taken: optimisation, debug and path-mapping flags stay
# the build type's. The sanitizer and fuzz builds go without (the sanitizers replace
# the fortified functions).
option(TALLORA_HARDENING "Build with Debian's hardening flags (optimised builds)" ON)

set(TALLORA_HARDENING_COMPILE_FLAGS -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
set(TALLORA_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)

find_program(TALLORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(TALLORA_DPKG_BUILDFLAGS)
  set(compile "")
  set(link "")
  foreach(var CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TALLORA_DPKG_BUILDFLAGS} --get ${var}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-D_FORTIFY_SOURCE=|^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-Wformat|^-Werror=format-security$")
        list(APPEND compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,")
        list(APPEND link ${flag})
      endif()
    endforeach()
  endforeach()
  if(compile)
    set(TALLORA_HARDENING_COMPILE_FLAGS ${compile})
  endif()
  if(link)
    set(TALLORA_HARDENING_LINK_FLAGS ${link})
  endif()
endif()

if(TALLORA_HARDENING AND NOT TALLORA_SANITIZE AND NOT TALLORA_FUZZ)
  foreach(flag IN LISTS TALLORA_HARDENING_COMPILE_FLAGS)
    # _FORTIFY_SOURCE needs optimisation; a Debug build would only warn about it.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  endforeach()
  foreach(flag IN LISTS TALLORA_HARDENING_LINK_FLAGS)
    add_link_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  endforeach()
  message(STATUS "Hardening: ${TALLORA_HARDENING_COMPILE_FLAGS} ${TALLORA_HARDENING_LINK_FLAGS}")
endif()
