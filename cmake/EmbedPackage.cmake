# Makes the sample package and the generated slot sources for huzo_package_embedded.
#
# huzo_make_sample_package(OUT_VAR)
#   Adds the build steps "huzo-pkg sample" + "huzo-pkg pack" that write
#   <build>/sample/sample.pkg (product MQT-0140A, revision 1.00, code BA, no design
#   marker) and sets OUT_VAR to its path.
# huzo_generate_slot_source(SYMBOL OUTPUT INPUT)
#   Adds the build step that turns INPUT (a package file, or --placeholder) into OUTPUT, a
#   source file defining huzo::embedded::SYMBOL.
#
# The tools come from tools/CMakeLists.txt (global properties), which builds them for the
# build machine also when the program is cross-compiled.

function(huzo_tool_settings pkg_var embed_var depends_var)
  get_property(pkg GLOBAL PROPERTY HUZO_PKG_COMMAND)
  get_property(embed GLOBAL PROPERTY HUZO_EMBED_COMMAND)
  get_property(depends GLOBAL PROPERTY HUZO_TOOLS_DEPENDS)
  if(NOT pkg OR NOT embed)
    message(FATAL_ERROR "The package tools are not set up: add_subdirectory(tools) must come first")
  endif()
  set(${pkg_var} ${pkg} PARENT_SCOPE)
  set(${embed_var} ${embed} PARENT_SCOPE)
  set(${depends_var} ${depends} PARENT_SCOPE)
endfunction()

function(huzo_make_sample_package out_var)
  huzo_tool_settings(pkg embed depends)
  set(dir ${CMAKE_BINARY_DIR}/sample)
  set(package ${dir}/sample.pkg)
  set(banks)
  foreach(i RANGE 7)
    list(APPEND banks ${dir}/banks/bank${i}.bin)
  endforeach()
  add_custom_command(
    OUTPUT ${package}
    COMMAND ${pkg} sample ${dir}/banks --product MQT-0140A --revision 1.00 --code BA
    COMMAND ${pkg} pack ${package} ${banks}
    BYPRODUCTS ${banks}
    DEPENDS ${depends}
    COMMENT "Making the sample firmware package sample/sample.pkg"
    VERBATIM)
  set(${out_var} ${package} PARENT_SCOPE)
endfunction()

function(huzo_generate_slot_source symbol output input)
  huzo_tool_settings(pkg embed depends)
  set(input_depends)
  if(NOT input STREQUAL "--placeholder")
    set(input_depends ${input})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${embed} ${symbol} ${output} ${input}
    DEPENDS ${depends} ${input_depends}
    COMMENT "Generating package slot source ${symbol}"
    VERBATIM)
endfunction()
