# Every file that states the program's version states the one in project(): the newest
# Debian changelog entry, the newest AppStream release, the manual pages' headers and the
# Windows version resource. A new version needs a changelog entry and a release there.
set(failures "")

file(STRINGS ${SOURCE}/dist/debian/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^huzoflash \\(${VERSION}\\) ")
  string(APPEND failures "dist/debian/changelog: newest entry is '${first}'\n")
endif()

file(READ ${SOURCE}/dist/linux/org.huzoflash.HUZOFlash.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" release "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  string(APPEND failures "metainfo: newest release is '${CMAKE_MATCH_1}'\n")
endif()

foreach(page huzoflash huzoflash-sim huzo-pkg)
  file(STRINGS ${SOURCE}/dist/man/${page}.1 th REGEX "^\\.TH ")
  if(NOT th MATCHES "\"HUZOFlash ${VERSION}\"")
    string(APPEND failures "dist/man/${page}.1: '${th}'\n")
  endif()
endforeach()

string(REPLACE "." "," comma_version "${VERSION}")
file(READ ${SOURCE}/src/app/win32/huzoflash.rc rc)
foreach(pattern "FILEVERSION ${comma_version},0,0" "PRODUCTVERSION ${comma_version},0,0"
                "\"FileVersion\", \"${VERSION}\\0\"" "\"ProductVersion\", \"${VERSION}\\0\"")
  string(FIND "${rc}" "${pattern}" at)
  if(at EQUAL -1)
    string(APPEND failures "src/app/win32/huzoflash.rc: no '${pattern}'\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The program's version is ${VERSION}, but:\n${failures}")
endif()
