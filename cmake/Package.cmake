# Installed: the program and its manual page, nothing else. Not stripped:
# the range-failure report reads the debug information to name routines
# and source lines. The Debian package (VELMORA_DEBIAN_PACKAGE, as `make
# package` builds it) adds its copyright file, changelog and lintian
# override.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseDate.cmake)

# The manual page with the version and date filled in, gzipped as Debian
# installs manual pages.
configure_file(doc/velmora.1.in doc/velmora.1 @ONLY)
add_custom_command(OUTPUT doc/velmora.1.gz
  COMMAND gzip -9nkf velmora.1
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/doc
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/velmora.1
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/velmora.1.gz)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/velmora.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_CONTACT "${VELMORA_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cuts a word into the fewest palindromes on a text page")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora cuts the word abbakabadara into the fewest palindromes by dynamic\n\
programming and shows its work on a light-grey 80x25 page of the terminal:\n\
a record for each better last piece it finds, then the result line.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies as dpkg-shlibdeps finds them in the binary: libc6
# and libtinfo6 (the package's build links the shared libtinfo; the C++
# library is linked in).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

option(VELMORA_DEBIAN_PACKAGE "Install the Debian package's own files as well" OFF)
if(VELMORA_DEBIAN_PACKAGE)
  velmora_rfc2822_date(${VELMORA_RELEASE_DATE} VELMORA_RELEASE_DATE_RFC2822)
  configure_file(packaging/changelog.Debian.in packaging/changelog.Debian @ONLY)
  # The copyright file carries LICENSE's terms, from "Permission" on, as a
  # Debian copyright file indents them.
  file(READ LICENSE licence)
  string(FIND "${licence}" "Permission" start)
  string(SUBSTRING "${licence}" ${start} -1 licence)
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  set(VELMORA_LICENSE_TEXT " ${licence}")
  configure_file(packaging/copyright.in packaging/copyright @ONLY)
  add_custom_command(OUTPUT packaging/changelog.Debian.gz
    COMMAND gzip -9nkf changelog.Debian
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian
    VERBATIM)
  add_custom_target(debian_changelog ALL
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME velmora)
endif()

# The source tarball (the package_source target): the sources without the
# version control and without any build tree in them, whatever its name
# (CPackSourceIgnore.cmake finds those at packing time), nor Python's bytecode.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "\\\\.swp$" "/__pycache__(/|$)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackSourceIgnore.cmake.in CPackSourceIgnore.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackSourceIgnore.cmake)
include(CPack)
