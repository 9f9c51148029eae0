# The layers' include directions, checked by every build over the sources:
# platform/ includes only itself; core/ includes platform/ (but not
# platform/detail/, what its sources share) and core/, never a command or a
# tool; each folder of core/ includes only the folders below it in
# core_layers; a command includes no other command's files, nor
# platform/detail/, nor the server side (core/server); nothing above
# platform/ includes a system header for sockets, files, processes or TLS.
#   cmake -DSOURCE_DIR=... -P check_layers.cmake
set(system_headers "sys/|netinet/|arpa/|netdb\\.h|unistd\\.h|fcntl\\.h|dirent\\.h|signal\\.h|poll\\.h|spawn\\.h|windows\\.h|winsock2\\.h|ws2tcpip\\.h|mswsock\\.h|io\\.h|openssl/|schannel\\.h|sspi\\.h")
set(rules
    "platform:core/|commands/|tools/|tests/|bench/"
    "core:commands/|tools/|tests/|bench/|platform/detail/"
    "commands:tools/|tests/|bench/|platform/detail/|core/server/")
# core/'s folders from the lowest up; folders of one entry (the two
# protocols) stand side by side and include neither each other. The server
# side stands on the connection and the VXT record, above both protocols.
set(core_layers wire wire_trace common tls_config net "vxt,peer" server)
set(above "")
list(REVERSE core_layers)
foreach(layer IN LISTS core_layers)
  string(REPLACE "," ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(forbidden ${above} ${folders})
    list(REMOVE_ITEM forbidden "${folder}")
    if(forbidden)
      list(TRANSFORM forbidden PREPEND "core/")
      list(TRANSFORM forbidden APPEND "/")
      list(JOIN forbidden "|" forbidden)
      list(APPEND rules "core/${folder}:${forbidden}")
    endif()
  endforeach()
  list(APPEND above ${folders})
endforeach()
file(GLOB commands RELATIVE "${SOURCE_DIR}/commands" "${SOURCE_DIR}/commands/*")
foreach(command IN LISTS commands)
  set(others "${commands}")
  list(REMOVE_ITEM others "${command}")
  list(TRANSFORM others PREPEND "commands/")
  list(TRANSFORM others APPEND "/")
  list(JOIN others "|" forbidden)
  list(APPEND rules "commands/${command}:${forbidden}")
endforeach()
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 forbidden)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      if(line MATCHES "#include \"(${forbidden})")
        string(APPEND failures "${source}: ${line}\n")
      endif()
      if(NOT layer STREQUAL "platform" AND line MATCHES "#include <(${system_headers})")
        string(APPEND failures "${source}: ${line} (system services belong in platform/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes against the layers:\n${failures}")
endif()
message(STATUS "the layers' includes point downward")
