# Renders a manual page as plain text for readers without man (the ZIP for
# Windows): UTF-8 with a byte-order mark and CRLF line ends, which every
# Windows editor shows right, no hyphenation (so that a search finds every
# word), no bold or underline.  groff must format the page without a warning.
#
#   cmake -DGROFF=<groff> -DPAGE=<page.1> -DOUTPUT=<page.txt> -P render_manual.cmake
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed to render the manual pages (Debian package groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -rHY=0 -P-cbou ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff did not format ${PAGE} cleanly (status ${status}):\n${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT}.tmp "${byte_order_mark}${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
