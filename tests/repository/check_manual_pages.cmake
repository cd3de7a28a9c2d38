# cmake -DGROFF=/usr/bin/groff -DMAN_DIR=... -P check_manual_pages.cmake
# Formats every manual page in MAN_DIR with all of groff's warnings on
# (groff -ww -man -z), for PostScript (groff's usual default) and for the
# UTF-8 terminal that man(1) formats for, and fails on anything groff says, or when there is
# no page to check. Without groff it says SKIPPED and what it needs.
if(NOT GROFF)
  message("manual pages: SKIPPED: needs groff (Debian: groff-base)")
  return()
endif()
file(GLOB pages ${MAN_DIR}/*.[1-9])
if(NOT pages)
  message(FATAL_ERROR "no manual page in ${MAN_DIR}")
endif()
set(failures "")
foreach(page IN LISTS pages)
  foreach(device IN ITEMS -Tps -Tutf8)
    execute_process(COMMAND ${GROFF} -ww -man -z ${device} ${page} RESULT_VARIABLE result ERROR_VARIABLE said)
    if(NOT result EQUAL 0 OR NOT said STREQUAL "")
      string(APPEND failures "groff -ww -man -z ${device} ${page}: exit status ${result}\n${said}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH pages count)
message(STATUS "${count} manual pages format without a warning: ${pages}")
