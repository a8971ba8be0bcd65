# What `cmake --install` puts beside the program (manual page, shell
# completions, the agent's systemd unit) and the Debian package built from
# the same install rules (`make deb`, CPack's DEB generator).
include(GNUInstallDirs)

option(TARN_DEBIAN_LAYOUT
  "Install in the Debian layout: compressed manual page and changelog, copyright file, zsh vendor completions" OFF)

set(TARN_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  CACHE STRING "Folder of the bash completion (relative to the prefix)")
if(TARN_DEBIAN_LAYOUT)
  set(zshDefault ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zshDefault ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(TARN_ZSH_COMPLETION_DIR ${zshDefault}
  CACHE STRING "Folder of the zsh completion (relative to the prefix)")
set(TARN_SYSTEMD_UNIT_DIR lib/systemd/system
  CACHE STRING "Folder of the systemd unit (relative to the prefix)")

set(pkgSrc ${PROJECT_SOURCE_DIR}/packaging)
set(pkgOut ${PROJECT_BINARY_DIR}/packaging)

# Example Prometheus alerting rules for the metrics of /metrics.
install(FILES ${pkgSrc}/prometheus/tarn-alerts.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn/prometheus)

if(UNIX)
  install(FILES ${pkgSrc}/completion/tarn.bash DESTINATION ${TARN_BASH_COMPLETION_DIR} RENAME tarn)
  install(FILES ${pkgSrc}/completion/_tarn DESTINATION ${TARN_ZSH_COMPLETION_DIR})
endif()

# Debian wants the manual page and the changelog compressed, reproducibly.
if(TARN_DEBIAN_LAYOUT)
  find_program(TARN_GZIP gzip REQUIRED)
  set(gzipped)
  foreach(pair "docs/tarn.1:tarn.1.gz" "packaging/deb/changelog:changelog.gz")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 src)
    list(GET pair 1 dst)
    add_custom_command(OUTPUT ${pkgOut}/${dst}
      COMMAND ${TARN_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${src} > ${pkgOut}/${dst}
      DEPENDS ${PROJECT_SOURCE_DIR}/${src} VERBATIM)
    list(APPEND gzipped ${pkgOut}/${dst})
  endforeach()
  add_custom_target(tarn_docs_gz ALL DEPENDS ${gzipped})
  install(FILES ${pkgOut}/tarn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${pkgOut}/changelog.gz ${pkgSrc}/deb/copyright ${pkgSrc}/deb/README.Debian
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${pkgSrc}/deb/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarn)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/tarn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The headless agent as a systemd service: the unit, its start script and
# the private environment file it reads. The unit names them (and the
# program) under the configured CMAKE_INSTALL_PREFIX.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TARN_AGENT_ENV_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/tarn)
  set(TARN_AGENT_START ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarn/tarn-agent)
  set(TARN_PROGRAM_PATH ${CMAKE_INSTALL_FULL_BINDIR}/tarn)
  configure_file(${pkgSrc}/systemd/tarn-agent.service.in ${pkgOut}/tarn-agent.service @ONLY)
  configure_file(${pkgSrc}/systemd/tarn-agent.in ${pkgOut}/tarn-agent @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(FILES ${pkgOut}/tarn-agent.service DESTINATION ${TARN_SYSTEMD_UNIT_DIR})
  install(PROGRAMS ${pkgOut}/tarn-agent DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarn)
  # /etc for the /usr prefix, PREFIX/etc otherwise (as GNUInstallDirs has
  # it; relative, so that it follows `cmake --install --prefix`). The file
  # will hold tokens, so only root reads it.
  if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "/etc")
    set(envDir /etc/default)
  else()
    set(envDir ${CMAKE_INSTALL_SYSCONFDIR}/default)
  endif()
  install(FILES ${pkgSrc}/systemd/tarn.default DESTINATION ${envDir}
    RENAME tarn PERMISSIONS OWNER_READ OWNER_WRITE)
endif()

# --- the Debian package -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Absolute destinations (/etc/default/tarn) land in the package, not on this
# machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Seed 42dadcd6 maintainers <maintainers@users.noreply.c-seed-42dadcd6.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen terminal monitor of CPU, memory, sensors, GPUs, disks and network")
set(CPACK_PACKAGE_DESCRIPTION [=[
tarn shows one machine on one terminal screen: the CPU in total and per
logical CPU (grouped by shared cache), memory and swap, load, tasks and
uptime, temperature, power and fan sensors, every GPU, the physical disks
with their partitions and filesystems, and the network interfaces, sampled
four times a second and coloured by one of twelve themes.

The same process can serve its samples as JSON over HTTP, show another tarn
instance instead of the local machine, and push sealed (ChaCha20-Poly1305)
snapshots to a relay. A headless mode runs these network roles without a
terminal; the tarn-agent systemd service runs it in a hardened sandbox.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the shared libraries the program links (dpkg-shlibdeps),
# and libgcrypt, which it opens at run time where dpkg-shlibdeps cannot see
# it: at least the version of the headers it was built with (the program
# checks that version as it loads the library).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(GCRYPT_VERSION)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgcrypt20 (>= ${GCRYPT_VERSION})")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# The maintainer scripts keep the agent's unit disabled on install, restart
# it on upgrade when it runs, stop it on removal and forget it on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${pkgSrc}/deb/conffiles ${pkgSrc}/deb/postinst ${pkgSrc}/deb/prerm ${pkgSrc}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
