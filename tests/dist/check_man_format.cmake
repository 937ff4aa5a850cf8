# groff formats each manual page with every warning on and says nothing.
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${GROFF} -man -ww -z -t ${page}
                  ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page}: status ${status}\n${warnings}")
  endif()
endforeach()
