# Read by ctest for one test program (see suite_tests.cmake, which sets the suite_*
# variables): registers the program's shards, or with WENDRAL_TEST_SPLIT=suites in the
# environment one test per GoogleTest suite.

if(NOT EXISTS "${suite_program}")
  # ctest then reports the missing program by this name.
  add_test("${suite_prefix}.NOT_BUILT" "${suite_program}")
  return()
endif()

# The list (each suite with the number of its cases that run) is kept beside the program's
# tests and made again only when the program changes.
if(NOT EXISTS "${suite_list_file}" OR "${suite_program}" IS_NEWER_THAN "${suite_list_file}")
  # Under Wine a program's start now and then fails at once with nothing printed; the listing
  # is asked again before the program's tests are given up for this run.
  foreach(attempt RANGE 1 3)
    execute_process(
      COMMAND ${suite_emulator} "${suite_program}" --gtest_list_tests
      WORKING_DIRECTORY "${suite_working_directory}"
      TIMEOUT ${suite_discovery_timeout}
      OUTPUT_VARIABLE listing
      ERROR_VARIABLE listing_errors
      RESULT_VARIABLE listing_result)
    if(listing_result EQUAL 0)
      break()
    endif()
  endforeach()
  if(NOT listing_result EQUAL 0)
    # No list is kept, so the next run tries again; this run shows why in a failing test.
    file(REMOVE "${suite_list_file}")
    set(error_script "${suite_list_file}.error.cmake")
    string(REPLACE "]==]" "] ==]" listing "${listing}\n${listing_errors}")
    file(WRITE "${error_script}"
      "message(FATAL_ERROR [==[${suite_program} --gtest_list_tests ended with ${listing_result}:\n${listing}]==])\n")
    add_test("${suite_prefix}.LIST_TESTS" "${suite_cmake}" -P "${error_script}")
    return()
  endif()

  # Suite lines start in the first column and end in a dot, perhaps followed by a comment
  # ("Prefix/Suite.  # TypeParam = int"); case lines are indented. Anything else the program
  # prints (gtest_main's greeting) is left out. Disabled suites and cases never run.
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(entries "")
  set(suite "")
  set(cases 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(next_suite "${CMAKE_MATCH_1}")
      if(suite AND NOT suite MATCHES "(^|/)DISABLED_")
        list(APPEND entries "${suite} ${cases}")
      endif()
      set(suite "${next_suite}")
      set(cases 0)
    elseif(line MATCHES "^  [A-Za-z_]" AND NOT line MATCHES "^  DISABLED_")
      math(EXPR cases "${cases} + 1")
    endif()
  endforeach()
  if(suite AND NOT suite MATCHES "(^|/)DISABLED_")
    list(APPEND entries "${suite} ${cases}")
  endif()
  string(REPLACE ";" "\n" entries_text "${entries}")
  file(WRITE "${suite_list_file}" "${entries_text}\n")
endif()

file(STRINGS "${suite_list_file}" entries)

# Each test's program is given a file that GoogleTest makes as it starts and removes at the
# normal end of its run; the emulator fails a program that left it (one ended early, even
# with exit code 0).
get_filename_component(suite_end_folder "${suite_list_file}" DIRECTORY)
set(suite_end_folder "${suite_end_folder}/test-ends")
file(MAKE_DIRECTORY "${suite_end_folder}")

if("$ENV{WENDRAL_TEST_SPLIT}" STREQUAL "suites")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE " [0-9]+$" "" suite "${entry}")
    set(name "${suite_prefix}.${suite}")
    add_test("${name}" ${suite_emulator} "${suite_program}" "--gtest_filter=${suite}.*")
    # An instantiated suite's name holds a slash; the file is named without it.
    string(REPLACE "/" "-" end_file "${name}")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${suite_working_directory}" ${suite_properties}
      ENVIRONMENT_MODIFICATION "TEST_PREMATURE_EXIT_FILE=set:${suite_end_folder}/${end_file}")
  endforeach()
  return()
endif()

# Shards: GoogleTest deals the program's cases out in turn, so each shard gets a like share of
# every suite, slow and quick alike.
set(total 0)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "[0-9]+$" cases "${entry}")
  math(EXPR total "${total} + ${cases}")
endforeach()
math(EXPR shards "(${total} + ${suite_cases_per_shard} - 1) / ${suite_cases_per_shard}")
if(shards LESS 1)
  set(shards 1)
endif()
string(LENGTH "${shards}" width)
math(EXPR last "${shards} - 1")
foreach(index RANGE ${last})
  math(EXPR number "${index} + 1")
  string(LENGTH "${number}" length)
  while(length LESS width)
    string(PREPEND number "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(name "${suite_prefix}.shard-${number}-of-${shards}")
  add_test("${name}" ${suite_emulator} "${suite_program}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${suite_working_directory}" ${suite_properties}
    ENVIRONMENT_MODIFICATION
      "GTEST_TOTAL_SHARDS=set:${shards};GTEST_SHARD_INDEX=set:${index};TEST_PREMATURE_EXIT_FILE=set:${suite_end_folder}/${name}")
endforeach()
