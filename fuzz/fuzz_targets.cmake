# The fuzz targets and the library they share; included by fuzz/ (libFuzzer builds) and
# tests/fuzz/ (the seed corpora replayed in every build).
set(HUZO_FUZZ_TARGETS package_slots package_check drive_scan update_replies parameter_area registry_key_path
    drive_profile mount_table program_options runner_options)
set(HUZO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

macro(huzo_fuzz_support_library)
  if(NOT TARGET huzo_fuzz_support)
    add_library(huzo_fuzz_support STATIC ${HUZO_FUZZ_DIR}/fuzz_support.cpp ${HUZO_FUZZ_DIR}/input_model.cpp)
    target_include_directories(huzo_fuzz_support PUBLIC ${HUZO_FUZZ_DIR})
    target_link_libraries(huzo_fuzz_support PUBLIC huzo_app huzo_sim huzo_ui_headless huzo_pkg_builder huzo_runner
                          huzo_platform_posix)
  endif()
endmacro()
