# Run at install time (install(CODE) in CMakeLists.txt): installs the lobby
# server's settings and its systemd unit where the tree is being installed,
# which only the install knows. For /usr the settings go to /etc/brakka3d and
# the unit to /lib/systemd/system, as Debian has them; under any other prefix
# both stay inside it. file(INSTALL) puts DESTDIR in front, as for every other
# file.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(etc /etc)
  set(units /lib/systemd/system)
else()
  set(etc "${prefix}/etc")
  set(units "${prefix}/lib/systemd/system")
endif()
if(prefix MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the server's unit cannot name a path with a line break or tab: ${prefix}")
endif()
# A unit's command line takes a path in double quotes, with its backslashes and
# quotes escaped, a % as %% and a $ as $$.
function(unit_quoted out path)
  string(REPLACE [[\]] [[\\]] path "${path}")
  string(REPLACE [["]] [[\"]] path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  string(REPLACE "$" "$$" path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()
unit_quoted(BRAKKA_SERVER_PATH "${prefix}/bin/brakka3d-server")
unit_quoted(BRAKKA_SERVER_CONFIG "${etc}/brakka3d/server.ini")
configure_file(${BRAKKA_SERVICE_IN} ${BRAKKA_SERVICE_OUT} @ONLY)
file(INSTALL ${BRAKKA_SERVICE_OUT} DESTINATION "${units}")
file(INSTALL ${BRAKKA_SERVER_INI} DESTINATION "${etc}/brakka3d")
