# One definition of each thing. This program links every layer library whole, so the linker
# sees every object file at once and stops the default build on any function or variable
# that two of them define; inline functions, templates and virtual tables sit in COMDAT
# sections and merge as usual. Its warnings are fatal too, for the one COMDAT clash the
# linker notices: a class's virtual table coming in two sizes from two definitions of the
# class. The product links the libraries as a group instead, which would quietly take
# whichever copy it met first.

function(wendral_add_one_definition_check)
  set(source ${CMAKE_BINARY_DIR}/one_definition_check.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(one_definition_check ${source})
  set(archives "")
  foreach(layer ${WENDRAL_LAYER_TARGETS})
    list(APPEND archives $<TARGET_FILE:${layer}>)
  endforeach()
  target_link_options(one_definition_check PRIVATE
    LINKER:--whole-archive ${archives} LINKER:--no-whole-archive LINKER:--fatal-warnings)
  # The layers again, for the system libraries they need and so that they are built first.
  target_link_libraries(one_definition_check PRIVATE wendral_layers)
endfunction()
