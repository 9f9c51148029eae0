# Installed tree: the programs and their TLS module, the test server under a name no one takes for
# a production server, man pages (the TLS configuration file's too), bash
# completions, README, licence, changelog and an example v.cfg.
include(GNUInstallDirs)
install(TARGETS ${VXT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Their TLS module, in its private directory where the programs' path finds
# it; a shared object is not executable.
install(TARGETS vxt-tls LIBRARY DESTINATION ${VXT_TLS_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS $<TARGET_FILE:testserver> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME vxt-loopback-test-server)
# Stripped like the programs when the package is made (CPACK_STRIP_FILES),
# which strips only what is installed as a target.
install(
  CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vxt-loopback-test-server\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")

# Man pages and the changelog compressed as Debian wants them: gzip -9n keeps
# no name and no time, so that a build can be repeated byte for byte.
find_program(VXT_GZIP gzip REQUIRED)
function(vxt_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9n <\"$1\" >\"$2\"" ${VXT_GZIP} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
# Each page in the section its name ends with: man1 for the programs, man5
# for the configuration files, man8 for the server.
set(compressed_pages "")
foreach(page IN LISTS VXT_MAN_PAGES VXT_MAN5_PAGES VXT_MAN8_PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc/man${section})
  vxt_gzip(${page} ${CMAKE_BINARY_DIR}/doc/man${section}/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/man${section}/${name}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND compressed_pages ${CMAKE_BINARY_DIR}/doc/man${section}/${name}.gz)
endforeach()
vxt_gzip(${PROJECT_SOURCE_DIR}/doc/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${compressed_pages} ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/doc/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(program IN LISTS VXT_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/completion/vxt-clients.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/doc/v.cfg.example DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: the same tree under /usr.
set(CPACK_PACKAGE_DESCRIPTION
    "vxtcopy downloads or uploads one file named by a vxt:// URL, vxtquery lists
a VXT server's transfer sessions, vsend sends a file to another V user, vmsg
sends a one-line message and vquery prints a V or TARN server's status report.
Also a loopback test server to try them, and vxt-server, a VXT file server
for a site's network (users file logins, TLS and the clear on one port).")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vxt clients maintainers <maintainers@vxt-clients.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Depends is computed from what the programs link: vxt-server's password
# hashes bring libcrypt1 (libcrypt-dev to build), OpenSSL's libssl3.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
