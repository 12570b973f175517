# One CTest test per GoogleTest suite of a test program. A suite's cases run together in one
# process (each process start under Wine costs far more than most cases); the program's own
# output names every case that fails.
#
#   wendral_add_suite_tests(<target> [WORKING_DIRECTORY dir] [DISCOVERY_TIMEOUT seconds]
#                           [PROPERTIES name value ...])
#
# The suites are listed when ctest runs, not when the build does: ctest reads a small script
# per program that runs it with --gtest_list_tests (through the target's emulator) whenever
# the program is newer than the list it keeps, and registers `<target>.<Suite>` running
# --gtest_filter=<Suite>.* for each suite (`<target>.<Prefix>/<Suite>` for an instantiated
# suite), with the given test properties.

set(WENDRAL_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/suite_tests_add.cmake)

function(wendral_add_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY;DISCOVERY_TIMEOUT" "PROPERTIES")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 300)
  endif()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # Variables for the script, then the script itself; bracket arguments keep paths whole.
  file(GENERATE OUTPUT ${base}_suite_tests.cmake CONTENT
"set(suite_program [==[$<TARGET_FILE:${target}>]==])
set(suite_prefix [==[${target}]==])
set(suite_emulator [==[${emulator}]==])
set(suite_working_directory [==[${arg_WORKING_DIRECTORY}]==])
set(suite_discovery_timeout [==[${arg_DISCOVERY_TIMEOUT}]==])
set(suite_list_file [==[${base}_suites.txt]==])
set(suite_cmake [==[${CMAKE_COMMAND}]==])
set(suite_properties [==[${arg_PROPERTIES}]==])
include([==[${WENDRAL_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suite_tests.cmake)
endfunction()
