# Installing: `cmake --install` (CMAKE_INSTALL_PREFIX, DESTDIR, the GNU folders), and the
# Debian package built from the same rules (`cpack -G DEB`, the Makefile's `package`).
include(GNUInstallDirs)

set(GRAVELHORN_APP_ID org.gravelhorn.Gravelhorn)
set(GRAVELHORN_HOMEPAGE "https://gravelhorn.org" CACHE STRING "Project homepage for the package and the metainfo")
set(GRAVELHORN_MAINTAINER_EMAIL "developers@gravelhorn.org" CACHE STRING "Package maintainer address")
set(GRAVELHORN_COMMIT "" CACHE STRING "Commit to report in --version when building without git")
# The release these files describe; kept fixed so the package builds byte for byte alike.
set(GRAVELHORN_RELEASE_DATE 2026-01-04)
set(GRAVELHORN_RELEASE_DATE_RFC "Sun, 04 Jan 2026 12:00:00 +0000")

# --- The commit the build is made from, for --version -------------------------------------
set(commit_header ${CMAKE_BINARY_DIR}/generated/gravelhorn_commit.h)
add_custom_target(gravelhorn_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${commit_header}
    -DVERSION=${PROJECT_VERSION} -DCOMMIT=${GRAVELHORN_COMMIT} -P ${CMAKE_SOURCE_DIR}/cmake/commit.cmake
  BYPRODUCTS ${commit_header}
  COMMENT "Noting the commit"
  VERBATIM)
add_dependencies(gravelhorn_core gravelhorn_commit)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/base/build_info.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated OBJECT_DEPENDS ${commit_header})

# --- Where an installed client finds its data ---------------------------------------------
# Relative to the program first, so an install that was moved or staged (DESTDIR) finds its
# own data; the configured prefix second.
file(RELATIVE_PATH data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/gravelhorn)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/base/paths.cpp PROPERTIES COMPILE_DEFINITIONS
  "GH_INSTALL_DATA_RELATIVE=\"${data_from_bin}\";GH_INSTALL_DATA_ABSOLUTE=\"${CMAKE_INSTALL_FULL_DATADIR}/gravelhorn\"")

# --- Files with the version in them -------------------------------------------------------
set(dist ${CMAKE_BINARY_DIR}/dist)
configure_file(${CMAKE_SOURCE_DIR}/dist/${GRAVELHORN_APP_ID}.metainfo.xml.in
  ${dist}/${GRAVELHORN_APP_ID}.metainfo.xml @ONLY)

# --- The rules ----------------------------------------------------------------------------
set(data ${CMAKE_INSTALL_DATADIR}/gravelhorn)
if(TARGET gravelhorn)
  install(TARGETS gravelhorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS gravelhorn-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET gravelhorn)
  set(run ${GRAVELHORN_RUN_DIR})
  install(DIRECTORY ${run}/png DESTINATION ${data} FILES_MATCHING PATTERN "*.png")
  install(DIRECTORY ${run}/kv6 DESTINATION ${data} FILES_MATCHING PATTERN "*.kv6")
  install(DIRECTORY ${run}/wav DESTINATION ${data} FILES_MATCHING PATTERN "*.wav")
  install(DIRECTORY ${run}/fonts DESTINATION ${data} FILES_MATCHING PATTERN "*.ttf" PATTERN "LICENSE-*.txt")
  install(DIRECTORY ${run}/icons DESTINATION ${data} FILES_MATCHING PATTERN "gravelhorn-*.png")
  install(FILES ${run}/maps/flat.vxl ${run}/maps/hills.vxl ${run}/maps/bridge.vxl ${run}/maps/towers.vxl
    DESTINATION ${data}/maps)
  install(FILES ${run}/config.ini DESTINATION ${data})

  foreach(size ${GRAVELHORN_ICON_SIZES})
    install(FILES ${run}/icons/gravelhorn-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME gravelhorn.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/dist/${GRAVELHORN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${dist}/${GRAVELHORN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
else()
  # A server-only build still needs the demo map for its service.
  install(FILES ${GRAVELHORN_RUN_DIR}/maps/hills.vxl DESTINATION ${data}/maps OPTIONAL)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/dist/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Files that name installed paths, written at install time for the prefix in use.
install(CODE "
  set(GH_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(GH_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
  set(GH_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(GH_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(GH_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(GH_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(GH_SYSTEMD_UNIT_DIR \"${GRAVELHORN_SYSTEMD_UNIT_DIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(GRAVELHORN_RELEASE_DATE \"${GRAVELHORN_RELEASE_DATE}\")
  set(GRAVELHORN_RELEASE_DATE_RFC \"${GRAVELHORN_RELEASE_DATE_RFC}\")
  set(GRAVELHORN_MAINTAINER_EMAIL \"${GRAVELHORN_MAINTAINER_EMAIL}\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_configured.cmake)

# --- The Debian package ---------------------------------------------------------------------
set(CPACK_PACKAGE_NAME gravelhorn)
set(CPACK_PACKAGE_VENDOR "The Gravelhorn developers")
set(CPACK_PACKAGE_CONTACT "The Gravelhorn developers <${GRAVELHORN_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "team-based first-person voxel shooter")
set(CPACK_PACKAGE_HOMEPAGE_URL ${GRAVELHORN_HOMEPAGE})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install script writes into /etc and /lib: the package is staged with DESTDIR, and
# then the prefix it installs to is this one.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis comes from the summary; CPack indents these lines and marks the blank one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Gravelhorn is a first-person shooter for two teams in a world of blocks that
can be dug away and built. Players pick a server from the built-in browser,
choose a team and a weapon, and play capture the flag or territory control;
blocks that lose their support break away and fall.

The package also holds gravelhorn-server, a game server with practice
opponents, and a systemd unit that runs it as a service.")
set(conffiles ${CMAKE_BINARY_DIR}/package-control/conffiles)
file(WRITE ${conffiles} "/etc/gravelhorn/server.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${conffiles})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
include(CPack)
