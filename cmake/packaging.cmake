# Manual pages and the Debian package.

string(TIMESTAMP DAXI_MAN_DATE "%Y-%m-%d" UTC)
set(DAXI_INSTALL_LIBEXEC ${CMAKE_INSTALL_FULL_LIBEXECDIR}/daxi)

# A manual page from SOURCE (NAME.1.in): filled in, compressed as Debian
# installs them, and installed to man1.
function(daxi_add_man_page source)
  get_filename_component(page ${source} NAME_WLE)
  configure_file(${source} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_target(man-${page} ALL DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

daxi_add_man_page(${CMAKE_SOURCE_DIR}/man/daxi.1.in)
daxi_add_man_page(${CMAKE_SOURCE_DIR}/man/daxiset.1.in)
daxi_add_man_page(${CMAKE_SOURCE_DIR}/man/dsz.1.in)
# gsz is dsz under another name; its page points to dsz's.
daxi_add_man_page(${CMAKE_SOURCE_DIR}/man/gsz.1.in)

# What a Debian package carries beside the programs: its changelog (a
# native package's, so changelog.gz), its copyright file, and the lintian
# override that gives the reason for the static interpreter.
set(DAXI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/daxi)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/package/changelog)
add_custom_target(package-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz ${CMAKE_SOURCE_DIR}/package/copyright
  DESTINATION ${DAXI_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/package/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME daxi)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME daxi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "daxi maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-key menu for XMODEM, YMODEM and ZMODEM transfers over a serial line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A full-screen menu that sends and receives files with one key\n over a serial port, using lrzsz for the protocols, with a setup\n program for its five settings and a loopback port for trying it\n without a serial line.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz")
set(CPACK_STRIP_FILES ON)
include(CPack)
