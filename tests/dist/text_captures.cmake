# Helpers of the documentation checks (included by the -P scripts here).

# captures(OUT TEXT PATTERN): the first group of PATTERN in each of its matches in TEXT, in
# order.
function(captures out text pattern)
  string(REGEX MATCHALL "${pattern}" matches "${text}")
  set(found "")
  foreach(match IN LISTS matches)
    string(REGEX REPLACE "${pattern}" "\\1" value "${match}")
    list(APPEND found "${value}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# man_section(OUT PAGE_FILE HEADING NEXT_HEADING): the text of a manual page from ".SH
# HEADING" up to ".SH NEXT_HEADING"; fails when the page has no such section.
function(man_section out page_file heading next)
  file(READ ${page_file} page)
  string(FIND "${page}" ".SH ${heading}" begin)
  string(FIND "${page}" ".SH ${next}" end)
  if(begin EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${page_file}: no ${heading} section before ${next}")
  endif()
  math(EXPR length "${end} - ${begin}")
  string(SUBSTRING "${page}" ${begin} ${length} section)
  set(${out} "${section}" PARENT_SCOPE)
endfunction()
