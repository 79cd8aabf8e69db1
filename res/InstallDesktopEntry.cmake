# Run by `cmake --install` (and by the package build): the desktop entry with Exec= naming the
# program under the prefix being installed to, quoted as the desktop entry format asks when the
# path holds a reserved character.
set(QVX_INSTALLED_PROGRAM "${CMAKE_INSTALL_PREFIX}/${QVX_BINDIR}/qvx-reader")
if(QVX_INSTALLED_PROGRAM MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" QVX_INSTALLED_PROGRAM "${QVX_INSTALLED_PROGRAM}")
  set(QVX_INSTALLED_PROGRAM "\"${QVX_INSTALLED_PROGRAM}\"")
endif()
configure_file("${QVX_DESKTOP_TEMPLATE}" "${QVX_DESKTOP_OUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${QVX_DATADIR}/applications" TYPE FILE FILES "${QVX_DESKTOP_OUT}")
