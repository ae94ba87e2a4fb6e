# What `cmake --install` lays out, under the prefix:
#   bin/                 roraro, roraro-index, dorvex
#   lib/                 libvdk.so, the full-text engine
#   lib/roraro/          roraro-indexer.so, the indexing module of the pages
#   libexec/roraro/      roraro-extract, the indexer's reader of library formats
#                        (found from the engine's folder as ../libexec/roraro)
#   share/roraro/        the site, the default settings (roraro.cfg) and the
#                        translations
#   share/applications/, share/icons/, share/man/man1/, share/systemd/user/
# and the Debian package `cpack -G DEB` makes of the same files. An installed
# server finds its site and default settings from its own folder
# (<prefix>/bin/../share/roraro) and its module in <prefix>/lib/roraro.
if(NOT TARGET roraro OR NOT TARGET dorvex)
  return()  # a development build that leaves a program out installs nothing
endif()
include(GNUInstallDirs)

set(RORARO_LIBDIR lib)
set_target_properties(roraro dorvex PROPERTIES INSTALL_RPATH "$ORIGIN/../${RORARO_LIBDIR}")
install(TARGETS roraro dorvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vdk AND TARGET roraro-index AND TARGET roraro-indexer)
  set_target_properties(roraro-index PROPERTIES INSTALL_RPATH "$ORIGIN/../${RORARO_LIBDIR}")
  set_target_properties(roraro-indexer PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS vdk LIBRARY DESTINATION ${RORARO_LIBDIR})
  install(TARGETS roraro-index RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS roraro-indexer LIBRARY DESTINATION ${RORARO_LIBDIR}/roraro)
endif()
if(TARGET roraro-extract)
  set_target_properties(roraro-extract PROPERTIES INSTALL_RPATH "$ORIGIN/../../${RORARO_LIBDIR}")
  install(TARGETS roraro-extract RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/roraro)
endif()

set(share ${CMAKE_INSTALL_DATADIR}/roraro)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/site DESTINATION ${share})
install(FILES ${PROJECT_SOURCE_DIR}/res/installed.cfg DESTINATION ${share} RENAME roraro.cfg)
install(FILES ${PROJECT_BINARY_DIR}/bin/rorarocs.qm ${PROJECT_BINARY_DIR}/bin/rorarode.qm
        DESTINATION ${share})
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/roraro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual pages name the installed folders, and the user unit the
# program; both are written at install time, when the prefix is known (the
# package is installed under another prefix than the build's default).
foreach(page roraro roraro-index dorvex)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    file(READ \"${PROJECT_SOURCE_DIR}/res/man/${page}.1\" text)
    string(REPLACE \"@VERSION@\" \"${PROJECT_VERSION}\" text \"\${text}\")
    string(REPLACE \"@DATADIR@\" \"\${prefix}/${CMAKE_INSTALL_DATADIR}\" text \"\${text}\")
    string(REPLACE \"@LIBDIR@\" \"\${prefix}/${RORARO_LIBDIR}\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/man/${page}.1\" \"\${text}\")
    file(INSTALL \"${PROJECT_BINARY_DIR}/man/${page}.1\"
         DESTINATION \"\${prefix}/${CMAKE_INSTALL_MANDIR}/man1\")")
endforeach()
# The menu entry names the installed program by its path, so that it starts
# also when the prefix's bin/ is not on the session's PATH (~/.local/bin).
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/res/roraro.desktop\" text)
  string(REPLACE \"\nExec=roraro\n\" \"\nExec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/roraro\n\" text \"\${text}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/applications/roraro.desktop\" \"\${text}\")
  file(INSTALL \"${PROJECT_BINARY_DIR}/applications/roraro.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")")
# Under share/, which systemd searches for user units under every prefix
# (~/.local/share/systemd/user, /usr/share/systemd/user, ...).
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/res/roraro.service.in\" text)
  string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" text \"\${text}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/systemd/roraro.service\" \"\${text}\")
  file(INSTALL \"${PROJECT_BINARY_DIR}/systemd/roraro.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user\")")

# The Debian package: dpkg-shlibdeps finds the libraries it depends on.
set(CPACK_PACKAGE_NAME roraro)
set(CPACK_PACKAGE_VENDOR "RorAro")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "personal web server with full-text search and DorvexScript pages")
set(CPACK_PACKAGE_DESCRIPTION
    "RorAro serves static files and pages generated from DorvexScript templates on\n127.0.0.1 to the desktop user's own browser, and searches and maintains\nfull-text collections (Xapian). It lives in the system tray or runs headless\nas a systemd user service.")
set(CPACK_PACKAGE_CONTACT "RorAro maintainers <roraro@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine library is the package's own: dpkg-shlibdeps finds it here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the SVG icons and
# the X11 platform of the desktop mode.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
