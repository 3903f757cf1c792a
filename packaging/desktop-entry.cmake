# Run at install time (install(CODE) in CMakeLists.txt): writes the menu entry
# with the launcher's absolute path where the tree is being installed, which
# only the install knows (cmake --install --prefix). Exec is quoted, as menu
# entries want a path that holds more than plain path characters; TryExec is a
# plain string.
set(path "${CMAKE_INSTALL_PREFIX}/${BRAKKA_GAMESDIR}/brakka3d-launch")
if(path MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the menu entry cannot name a path with a line break or tab: ${path}")
endif()
string(REPLACE [[\]] [[\\]] tryexec "${path}")
set(exec "${path}")
if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE [[\]] [[\\\\]] exec "${exec}")
  foreach(reserved [["]] [[`]] [[$]])
    string(REPLACE "${reserved}" "\\\\${reserved}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
configure_file(${BRAKKA_DESKTOP_IN} ${BRAKKA_DESKTOP_OUT} @ONLY)
