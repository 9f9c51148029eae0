# Installed tree: the programs, the test server under a name no one takes for
# a production server, man pages, bash completions, README and an example v.cfg.
include(GNUInstallDirs)
install(TARGETS ${VXT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS $<TARGET_FILE:testserver> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME vxt-loopback-test-server)
install(FILES ${VXT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program IN LISTS VXT_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/completion/vxt-clients.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/v.cfg.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: the same tree under /usr.
set(CPACK_PACKAGE_DESCRIPTION
    "vxtcopy downloads or uploads one file named by a vxt:// URL, vxtquery lists a VXT server's
transfer sessions, vsend sends a file to another V user, vmsg sends a one-line message and
vquery prints a V or TARN server's status report. Also a loopback test server to try them.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vxt clients maintainers <maintainers@vxt-clients.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
