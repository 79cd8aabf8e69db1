# Installation and the Debian package (`cpack -G DEB`, the `package` target).
#
# Installed: the programs, the recognition plug-in and the PDF module in a folder of their own in
# the prefix's library folder (where the programs look for them; not the linker's path, so the
# package needs no ldconfig), the data folder and the desktop registration (res/), the manual pages and, under
# share/doc/qvx-reader, the copyright and the Debian changelog.
install(TARGETS qvx-reader qvxtool qvx-library RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS auxlet qvxpdf LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/qvx-reader)

# The maintainer named in the package and its changelog: -DQVX_MAINTAINER="Name <address>", by
# default the author of the last commit of the tree being built.
set(QVX_MAINTAINER "" CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
if(NOT QVX_MAINTAINER)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>" WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE QVX_MAINTAINER OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT QVX_MAINTAINER)
    message(FATAL_ERROR "No maintainer for the package: give -DQVX_MAINTAINER=\"Name <address>\"")
  endif()
endif()

set(QVX_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(QVX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qvx-reader)

# Manual pages, made from each program's --help when it is built (so they cannot drift from it).
foreach(program qvx-reader qvxtool qvx-library)
  set(page ${QVX_PACKAGING_DIR}/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
      -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${CMAKE_SOURCE_DIR}/packaging/ManPage.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/packaging/ManPage.cmake
    COMMENT "Writing the manual page of ${program}")
  list(APPEND QVX_MAN_PAGES ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QVX_MAN_PAGES})
install(FILES ${QVX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright of the project and of what is compiled into the programs.
set(QVX_COPYRIGHT_JPEG "")
if(QVX_STATIC_JPEG)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/copyright-libjpeg QVX_COPYRIGHT_JPEG)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${QVX_PACKAGING_DIR}/copyright @ONLY)
install(FILES ${QVX_PACKAGING_DIR}/copyright DESTINATION ${QVX_DOC_DIR})

# The Debian changelog, dated by the last commit (or SOURCE_DATE_EPOCH) so a rebuild gives the
# same file.
set(QVX_CHANGELOG_DATE "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP QVX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
elseif(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --date=rfc2822 --format=%ad WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE QVX_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT QVX_CHANGELOG_DATE)
  string(TIMESTAMP QVX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${QVX_PACKAGING_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${QVX_PACKAGING_DIR}/changelog.Debian.gz
  COMMAND gzip -9nf -k ${QVX_PACKAGING_DIR}/changelog.Debian
  DEPENDS ${QVX_PACKAGING_DIR}/changelog.Debian)
add_custom_target(debian_changelog ALL DEPENDS ${QVX_PACKAGING_DIR}/changelog.Debian.gz)
install(FILES ${QVX_PACKAGING_DIR}/changelog.Debian.gz DESTINATION ${QVX_DOC_DIR})

# The package's dependencies are the shared libraries the programs link, found by
# dpkg-shlibdeps, and the run-time packages scripts/deps.sh lists (fonts, plug-ins, data, the
# libraries loaded when first used), read from there so the list lives in one place.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/deps.sh QVX_RUNTIME_LINE REGEX "^RUNTIME=\\(")
string(REGEX REPLACE "^RUNTIME=\\((.*)\\).*$" "\\1" QVX_RUNTIME_LINE "${QVX_RUNTIME_LINE}")
string(STRIP "${QVX_RUNTIME_LINE}" QVX_RUNTIME_LINE)
string(REGEX REPLACE "[ \t]+" ", " QVX_RUNTIME_DEPENDS "${QVX_RUNTIME_LINE}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvx-reader)
set(CPACK_PACKAGE_VENDOR "澄页书馆")
set(CPACK_PACKAGE_CONTACT "${QVX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QVX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for the books of a digital-library lending service")
file(READ ${CMAKE_SOURCE_DIR}/packaging/description QVX_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${QVX_DESCRIPTION}")
# A Debian revision: the package is not native (its changelog is changelog.Debian.gz).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QVX_RUNTIME_DEPENDS}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
