# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration and the Debian package.
#
#   cmake --install <build> [--prefix DIR]   the programs, the menu entry, the AppStream
#                                            metadata, the icons, the manual pages, the
#                                            bash completion
#   cd <build> && cpack -G DEB               tallora_<version>_<arch>.deb

set(TALLORA_APP_ID de.brennvik.tallora)

# The repository lives under the maker's website; the catalogue entry names it, its bug
# tracker and the help (the README the repository shows), and its screenshots are the
# pictures in docs/ by their raw addresses in the repository.
string(REGEX REPLACE "/+$" "" TALLORA_WEBSITE_BASE "${TALLORA_WEBSITE}")
set(TALLORA_REPOSITORY_URL "${TALLORA_WEBSITE_BASE}/tallora" CACHE STRING
    "Address of the repository's web view")
set(TALLORA_BUGTRACKER_URL "${TALLORA_REPOSITORY_URL}/issues" CACHE STRING
    "Address of the bug tracker")
set(TALLORA_HELP_URL "${TALLORA_REPOSITORY_URL}#readme" CACHE STRING
    "Address of the help for users")
set(TALLORA_RAW_URL "${TALLORA_REPOSITORY_URL}/raw/main" CACHE STRING
    "Raw file address of the repository (the catalogue's screenshots are docs/*.png below it)")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/${TALLORA_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${TALLORA_APP_ID}.metainfo.xml @ONLY)

# Manual pages and the package's changelog, compressed as Debian wants them (gzip -9n).
find_program(TALLORA_GZIP gzip REQUIRED)
set(TALLORA_DOC_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${TALLORA_DOC_DIR})
set(compressed "")
# The English manual pages in man1, the German ones (man/de) in de/man1.
foreach(source man/tallora.1 man/tallora-sum.1 man/de/tallora.1 man/de/tallora-sum.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  get_filename_component(dir ${source} DIRECTORY)
  set(out ${TALLORA_DOC_DIR}/${name}.gz)
  if(dir STREQUAL "man/de")
    file(MAKE_DIRECTORY ${TALLORA_DOC_DIR}/de)
    set(out ${TALLORA_DOC_DIR}/de/${name}.gz)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${TALLORA_GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(tallora_docs ALL DEPENDS ${compressed})

install(FILES ${TALLORA_DOC_DIR}/tallora-sum.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TALLORA_DOC_DIR}/de/tallora-sum.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
install(FILES ${TALLORA_DOC_DIR}/changelog.gz ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallora)
# lintian's English word list takes the German manual pages' "Programm" for a typo.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tallora)

if(TALLORA_BUILD_GUI)
  install(FILES ${TALLORA_DOC_DIR}/tallora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${TALLORA_DOC_DIR}/de/tallora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/${TALLORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TALLORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The icon in the hicolor theme: the scalable source and its renderings (made by
  # tools/make-icons.sh). The 32 x 32 MAINICON stays the window's own picture.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/${TALLORA_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 64 128 256)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/${TALLORA_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME tallora)
set(CPACK_PACKAGE_VENDOR "Brennvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "adds up the last number of every text line, exactly")
# The long description below the summary: lines of at most 80 characters (cpack
# indents each by one).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tallora takes the last number of every line of a text, writes one result
per line and closes the list with the exact total. The desktop program has
a German user interface; tallora-sum runs the same adding run on files and
pipes.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_CONTACT "Brennvik <${TALLORA_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Stripped as Debian's dh_strip does it: also without the .comment and .note sections.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/StripPackage.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/StripPackage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/StripPackage.cmake)
# Reproducible: the file times are the last commit's (SOURCE_DATE_EPOCH), taken when
# cpack runs, so a commit made after the configure counts.
find_package(Git REQUIRED)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/PackageTimes.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/PackageTimes.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/PackageTimes.cmake)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Directories the package shares with others belong to root, mode 755.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# libc-l10n gives tallora-sum's file messages the system's German reasons.
if(TALLORA_BUILD_GUI)
  # German texts in Qt's own dialogs and in the text areas' context menu, and the fonts
  # the layouts are measured with.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-translations-l10n, libqscintilla2-qt6-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, libc-l10n")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libc-l10n")
endif()

include(CPack)
