# Run by CPack on the staged tree before it makes the Debian package: Debian
# installs the binaries of games in /usr/games (Policy 11.11), the tools stay
# in /usr/bin. The game finds its data from its own directory as ../share,
# which is the same from /usr/games as from /usr/bin. Lintian's overrides for
# the package go in here too.
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
if(NOT EXISTS ${usr}/bin/brakka3d)
  message(FATAL_ERROR "no usr/bin/brakka3d in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(MAKE_DIRECTORY ${usr}/games)
foreach(program brakka3d brakka3d-launch)
  file(RENAME ${usr}/bin/${program} ${usr}/games/${program})
endforeach()
file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${CPACK_BRAKKA_PACKAGING_DIR}/lintian-overrides
  ${usr}/share/lintian/overrides/brakka3d)
