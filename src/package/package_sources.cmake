# Sources of the package layer, listed once: the program's build (src/package) and the
# stand-alone host-tools build (tools/) both compile them.
set(HUZO_PACKAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bank_scrambler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmware_identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_sum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_writer.cpp)
