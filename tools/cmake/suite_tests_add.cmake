# Read by ctest for one test program (see suite_tests.cmake, which sets the suite_*
# variables): registers one test per GoogleTest suite of the program.

if(NOT EXISTS "${suite_program}")
  # ctest then reports the missing program by this name.
  add_test("${suite_prefix}.NOT_BUILT" "${suite_program}")
  return()
endif()

# The list is kept beside the program's tests and made again only when the program changes.
if(NOT EXISTS "${suite_list_file}" OR "${suite_program}" IS_NEWER_THAN "${suite_list_file}")
  execute_process(
    COMMAND ${suite_emulator} "${suite_program}" --gtest_list_tests
    WORKING_DIRECTORY "${suite_working_directory}"
    TIMEOUT ${suite_discovery_timeout}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result)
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
  # prints (gtest_main's greeting) is left out.
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  string(REPLACE ";" "\n" suites_text "${suites}")
  file(WRITE "${suite_list_file}" "${suites_text}\n")
endif()

file(STRINGS "${suite_list_file}" suites)
foreach(suite IN LISTS suites)
  # A suite whose name marks it disabled has no case to run.
  if(suite MATCHES "(^|/)DISABLED_")
    continue()
  endif()
  set(name "${suite_prefix}.${suite}")
  add_test("${name}" ${suite_emulator} "${suite_program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${suite_working_directory}" ${suite_properties})
endforeach()
