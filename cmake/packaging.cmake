# Installation (cmake --install) and the Debian package (cpack -G DEB, scripts/package.sh).
#
# The window program looks for "manual.pdf" and "atol.ico" in its own folder, so on Linux it is
# installed into a folder of its own (lib/zarvel-simple) with those two files beside it, and
# bin/zarvel_simple is a link to it. On Windows everything goes into bin.
include(GNUInstallDirs)

if(WIN32)
  set(program_dest ${CMAKE_INSTALL_BINDIR})
else()
  set(program_dest lib/zarvel-simple)
endif()

install(TARGETS zarvel_simple RUNTIME DESTINATION ${program_dest})
install(TARGETS zarvel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZARVEL_MANUAL_PDF} ${ZARVEL_TRAY_ICO} DESTINATION ${program_dest})

if(NOT WIN32)
  # bin/zarvel_simple -> ../lib/zarvel-simple/zarvel_simple
  file(RELATIVE_PATH link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${program_dest}/zarvel_simple)
  set(link ${CMAKE_BINARY_DIR}/install-link/zarvel_simple)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-link)
  file(CREATE_LINK ${link_target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/zarvel-simple.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZARVEL_DESKTOP_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/manual.md ${CMAKE_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zarvel-simple)
set(CPACK_PACKAGE_VENDOR "Zarvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cash desk front end for ATOL online fiscal registers")
set(CPACK_PACKAGE_DESCRIPTION
    "Zarvel Simple composes receipts (typed, pasted from a spreadsheet, read from exchange files or from\
 the cashier workstation's database) and prints them on an ATOL online register or on its built-in\
 register emulator; shift reports, non-fiscal documents and the cashier report.")
set(CPACK_PACKAGE_CONTACT "Zarvel <maintainers@zarvel.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The libraries the programs link, found by dpkg-shlibdeps, and the Qt plugins they load at run time:
# the X11 and Wayland platform plugins and the SQLite driver of the journal of sales.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
