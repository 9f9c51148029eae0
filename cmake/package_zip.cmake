# cpack -G ZIP: the five Windows programs in one folder, with their man
# pages and the TLS configuration file's as plain text (CR LF, for any
# Windows editor), the README, the licences and an example v.cfg.
find_program(VXT_GROFF groff REQUIRED)
set(text_pages "")
foreach(page IN LISTS VXT_MAN_PAGES VXT_MAN5_PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "\\.[0-9]$" "" name ${name})
  if(NOT name IN_LIST VXT_PROGRAMS AND NOT name STREQUAL "vxt-tls.conf")
    continue()  # the test server is not shipped here
  endif()
  set(text ${CMAKE_BINARY_DIR}/doc/${name}.txt)
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${VXT_GROFF} -DPAGE=${page} -DTEXT=${text} -P
            ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake
    COMMENT "Rendering ${name} as text")
  list(APPEND text_pages ${text})
endforeach()
add_custom_target(man_pages_as_text ALL DEPENDS ${text_pages})

install(TARGETS ${VXT_PROGRAMS} RUNTIME DESTINATION .)
install(FILES ${text_pages} DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/doc/v.cfg.example DESTINATION .)
# The licence notice of the runtime linked into every .exe.
install(FILES ${PROJECT_SOURCE_DIR}/doc/licenses/winpthreads.txt DESTINATION doc/licenses)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME vxt-clients-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
