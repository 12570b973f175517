# The CTest tests of a test program. Each test process runs many cases: a process start
# under Wine costs far more than most cases, and the program's own output names every case
# that fails.
#
#   wendral_add_suite_tests(<target> [WORKING_DIRECTORY dir] [DISCOVERY_TIMEOUT seconds]
#                           [CASES_PER_SHARD n] [PROPERTIES name value ...])
#
# The tests are listed when ctest runs, not when the build does: ctest reads a small script
# per program that runs it with --gtest_list_tests (through the target's emulator) whenever
# the program is newer than the list it keeps. By default the program's cases are split into
# shards of about CASES_PER_SHARD cases (default 200), GoogleTest's own sharding, registered as
# `<target>.shard-<i>-of-<n>`. With WENDRAL_TEST_SPLIT=suites in ctest's environment each
# suite is a test of its own instead, `<target>.<Suite>` (`<target>.<Prefix>/<Suite>` for an
# instantiated suite), running --gtest_filter=<Suite>.*, so that `ctest -R Suite` finds it.
# Every test gets the given test properties.

set(WENDRAL_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/suite_tests_add.cmake)

function(wendral_add_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY;DISCOVERY_TIMEOUT;CASES_PER_SHARD" "PROPERTIES")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 300)
  endif()
  if(NOT arg_CASES_PER_SHARD)
    set(arg_CASES_PER_SHARD 200)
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
set(suite_list_file [==[${base}_cases.txt]==])
set(suite_cases_per_shard [==[${arg_CASES_PER_SHARD}]==])
set(suite_cmake [==[${CMAKE_COMMAND}]==])
set(suite_properties [==[${arg_PROPERTIES}]==])
include([==[${WENDRAL_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suite_tests.cmake)
endfunction()
