# Run by CPack on the staged tree before it makes the Debian package: Debian
# installs the binaries of games in /usr/games (Policy 11.11), the tools stay
# in /usr/bin. The game finds its data from its own directory as ../share,
# which is the same from /usr/games as from /usr/bin; the menu entry names the
# launcher by its path, which moves with it. Lintian's overrides for the
# package go in here too.
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
if(NOT EXISTS ${usr}/${CPACK_BRAKKA_GAMESDIR}/brakka3d)
  message(FATAL_ERROR "no usr/${CPACK_BRAKKA_GAMESDIR}/brakka3d in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
if(NOT CPACK_BRAKKA_GAMESDIR STREQUAL "games")
  file(MAKE_DIRECTORY ${usr}/games)
  foreach(program brakka3d brakka3d-launch)
    file(RENAME ${usr}/${CPACK_BRAKKA_GAMESDIR}/${program} ${usr}/games/${program})
  endforeach()
  set(entry ${usr}/share/applications/brakka3d.desktop)
  file(READ ${entry} text)
  string(REPLACE "=/usr/${CPACK_BRAKKA_GAMESDIR}/brakka3d-launch" "=/usr/games/brakka3d-launch"
    text "${text}")
  file(WRITE ${entry} "${text}")
endif()
file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${CPACK_BRAKKA_DEBIAN_DIR}/brakka3d.lintian-overrides
  ${usr}/share/lintian/overrides/brakka3d)
