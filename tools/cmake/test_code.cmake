# How test code is built. It is built for a quick build rather than a quick run: the
# debugging optimisation level (most of -O1's speed for much less of its compile time) and no
# debug information in optimised builds. The layers under test keep the
# game's own flags, and the tree's floating-point rules (no contraction, no fast-math) hold
# here as everywhere, so the determinism tests compare the arithmetic the game runs.
#
#   wendral_test_code(<target> [UNITY])  the test code's compile options; with UNITY, also
#                                        unity batches of its sources and a precompiled header
#   wendral_test_program_link(<target>)  a test executable links without debug information,
#                                        which makes it a tenth of the size and quick to start
#                                        under Wine
#   wendral_support_code(<target>)       code the benchmarks run (the tests' support library,
#                                        the fixtures, the benchmarks' own sources) keeps the
#                                        layers' optimisation but only line tables for its own
#                                        lines, enough for tools/wine-profile --lines; full
#                                        debug information costs a third of its compile time

include_guard(GLOBAL)

set(WENDRAL_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unity batch (1: each alone)")

# Headers nearly every test source includes: GoogleTest alone is most of a small test's parse.
# Windows and Direct3D headers stay out: their macros would rename names in sources that
# never include them.
set(WENDRAL_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <functional> <memory> <ostream>
  <string> <vector>)

function(wendral_test_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNITY" "" "")
  target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-Og;-g0>")
  if(arg_UNITY)
    if(WENDRAL_TEST_UNITY_BATCH GREATER 1)
      wendral_test_unity_groups(${target})
    endif()
    target_precompile_headers(${target} PRIVATE ${WENDRAL_TEST_PRECOMPILED_HEADERS})
  endif()
endfunction()

# A batch holds sources of one folder only, in name order: a source added to or moved out of
# one folder changes no other folder's batches. So a name private to a test file (in its
# unnamed namespace) need only differ from the names its folder's other files declare or use:
# one that matches a name another file uses (a product constant, say) would silently take that
# file's meaning whenever the two share a batch.
function(wendral_test_unity_groups target)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  set(groups "")
  foreach(source IN LISTS sources)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(skip OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${folder})
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${WENDRAL_TEST_UNITY_BATCH}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

function(wendral_test_program_link target)
  target_link_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:LINKER:--strip-debug>")
endfunction()

function(wendral_support_code target)
  target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-g1>")
endfunction()
