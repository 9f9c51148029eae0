# Hardening of every build that is handed out (VXT_HARDEN, on by default; the
# sanitizer and fuzz builds turn it off, as their own instrumentation
# replaces it). The programs parse whatever a remote server sends them.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(NOT VXT_HARDEN)
  return()
endif()

# Flags each compiler may or may not take: only those it takes are used.
function(vxt_harden_if_supported flag)
  string(MAKE_C_IDENTIFIER "VXT_HAS${flag}" variable)
  check_cxx_compiler_flag(${flag} ${variable})
  if(${variable})
    add_compile_options(${flag})
  endif()
endfunction()

add_compile_options(-fstack-protector-strong -Werror=format-security)
# Some compilers define _FORTIFY_SOURCE themselves: a second definition would
# warn, and the warnings are errors. Fortify needs the optimiser.
add_compile_options(-U_FORTIFY_SOURCE
                    "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")

if(WIN32)
  # ASLR, NX and high-entropy addresses are on already; fortify's checks need
  # the stack protector's library, linked statically. No time stamp in the
  # .exe headers, so that a build can be repeated byte for byte.
  add_link_options(-fstack-protector-strong -Wl,--no-insert-timestamp)
else()
  vxt_harden_if_supported(-fstack-clash-protection)
  vxt_harden_if_supported(-fcf-protection)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
