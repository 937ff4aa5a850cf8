# Sources of the file services and the text escaping, listed once: the program's build
# (src/platform) and the stand-alone host-tools build (tools/) both compile them.
set(HUZO_FILE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/printable_text.cpp ${CMAKE_CURRENT_LIST_DIR}/file_set_writer.cpp)
if(WIN32)
  list(APPEND HUZO_FILE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/win32_file_access.cpp)
else()
  list(APPEND HUZO_FILE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/file_access.cpp)
endif()
