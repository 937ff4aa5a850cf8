cmake_minimum_required(VERSION 3.25)
# Every exit status the programs give (HEADER, src/app/exit_status.h) is in the table of
# docs/command-line.md (TABLE), in the EXIT STATUS section of huzoflash's manual page (PAGE)
# and in the --help text the header carries; and none of them names a status the header
# does not give.
include(${CMAKE_CURRENT_LIST_DIR}/text_captures.cmake)
file(READ ${HEADER} header)
captures(statuses "${header}" "Exit[A-Za-z]+ = ([0-9]+)")
list(LENGTH statuses count)
if(count LESS 9)
  message(FATAL_ERROR "found only these statuses in ${HEADER}: ${statuses}")
endif()

file(READ ${TABLE} table)
captures(table_statuses "${table}" "\n\\| ([0-9]+) \\|")
man_section(section ${PAGE} "EXIT STATUS" FILES)
captures(page_statuses "${section}" "\\.TP\n\\.B ([0-9]+)\n")
captures(help_statuses "${header}" "\"  ([0-9]+) +[a-z]")

foreach(place table page help)
  set(listed ${${place}_statuses})
  list(SORT listed COMPARE NATURAL)
  set(given ${statuses})
  list(SORT given COMPARE NATURAL)
  if(NOT listed STREQUAL given)
    message(FATAL_ERROR "the ${place} lists the statuses ${listed}; the programs give ${given}")
  endif()
endforeach()
