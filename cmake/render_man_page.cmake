# A man page as plain ASCII text with CR LF line ends:
#   cmake -DGROFF=groff -DPAGE=page.1 -DTEXT=page.txt -P render_man_page.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE problems RESULT_VARIABLE failed)
if(failed OR problems)
  message(FATAL_ERROR "groff could not render ${PAGE}: ${problems}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
