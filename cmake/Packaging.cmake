# Desktop integration and the Debian package.
#
#   cmake --install <build> [--prefix DIR]   the programs, the menu entry, the AppStream
#                                            metadata and the icon
#   cd <build> && cpack -G DEB               tallora_<version>_<arch>.deb

set(TALLORA_APP_ID de.brennvik.Tallora)

if(TALLORA_BUILD_GUI)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/${TALLORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/${TALLORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # MAINICON: the 32 x 32 logo on white, under the name the menu entry asks for.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/MAINICON.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
          RENAME ${TALLORA_APP_ID}.png)
endif()

set(CPACK_PACKAGE_NAME tallora)
set(CPACK_PACKAGE_VENDOR "Brennvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallora takes the last number of every line of a text, writes one result per line
and closes the list with the exact total. The desktop program has a German user
interface; tallora-sum runs the same adding run on files and pipes.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_CONTACT "Brennvik <${TALLORA_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link against, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TALLORA_BUILD_GUI)
  # German texts in Qt's own dialogs, and the fonts the layouts are measured with.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")
endif()

include(CPack)
