# Install-time part of the install rules: the files that name installed paths are written
# for the prefix being installed into (which for a package differs from the configured
# one), and the manual pages and changelog are compressed as Debian wants them.
# Expects GH_SOURCE_DIR, GH_BINARY_DIR and the relative GNUInstallDirs folders GH_BINDIR,
# GH_DATADIR, GH_MANDIR, GH_DOCDIR, plus the project's release variables.
set(prefix "${CMAKE_INSTALL_PREFIX}")
# The GNU rule: a /usr install keeps its configuration in /etc; Debian 12 keeps system
# units in /lib/systemd/system.
if(prefix STREQUAL "/usr")
  set(GRAVELHORN_CONFIG_FOLDER /etc/gravelhorn)
  set(unit_dir /lib/systemd/system)
else()
  set(GRAVELHORN_CONFIG_FOLDER ${prefix}/etc/gravelhorn)
  set(unit_dir ${prefix}/lib/systemd/system)
endif()
if(GH_SYSTEMD_UNIT_DIR)
  set(unit_dir ${GH_SYSTEMD_UNIT_DIR})
endif()
set(GRAVELHORN_BIN_FOLDER ${prefix}/${GH_BINDIR})
set(GRAVELHORN_DATA_FOLDER ${prefix}/${GH_DATADIR}/gravelhorn)
set(GRAVELHORN_STATE_FOLDER /var/lib/gravelhorn-server)

# Several installs may run at once (the tests install into their own prefixes).
string(RANDOM LENGTH 10 run_id)
set(work ${GH_BINARY_DIR}/install-configured/${run_id})
file(MAKE_DIRECTORY ${work})

function(gh_put source destination)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  configure_file(${source} ${work}/${name} @ONLY)
  file(INSTALL ${work}/${name} DESTINATION ${destination} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(gh_put_compressed source destination name)
  configure_file(${source} ${work}/${name} @ONLY)
  execute_process(COMMAND gzip -9n ${work}/${name} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${work}/${name} failed")
  endif()
  file(INSTALL ${work}/${name}.gz DESTINATION ${destination} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

gh_put(${GH_SOURCE_DIR}/dist/server.conf.in ${GRAVELHORN_CONFIG_FOLDER})
gh_put(${GH_SOURCE_DIR}/dist/gravelhorn-server.service.in ${unit_dir})
gh_put_compressed(${GH_SOURCE_DIR}/dist/gravelhorn.6.in ${prefix}/${GH_MANDIR}/man6 gravelhorn.6)
gh_put_compressed(${GH_SOURCE_DIR}/dist/gravelhorn-server.6.in ${prefix}/${GH_MANDIR}/man6 gravelhorn-server.6)
gh_put_compressed(${GH_SOURCE_DIR}/dist/changelog.in ${prefix}/${GH_DOCDIR} changelog)
file(REMOVE_RECURSE ${work})

# Debian keeps games in /usr/games; the programs stay in bin as every other install has
# them, and are found from there too.
if(prefix STREQUAL "/usr")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}/usr/games")
  foreach(program gravelhorn gravelhorn-server)
    file(CREATE_LINK ../bin/${program} "$ENV{DESTDIR}/usr/games/${program}" SYMBOLIC)
  endforeach()
endif()
