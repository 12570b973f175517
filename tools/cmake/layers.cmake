# One static library per layer, built from every source file found under the layer's folder
# and linked only to the layers below it: the link order then follows the layers, so that a
# call from a lower layer into a higher one fails to link. The interface target
# wendral_layers brings in every layer, for the composition root, the tests and the tools.

set(WENDRAL_LAYER_TARGETS "")
add_library(wendral_layers INTERFACE)

# Adds the layer (when it has sources) on top of the layers named after it that exist.
function(wendral_add_layer layer)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${layer}/*.cpp
    ${CMAKE_SOURCE_DIR}/${layer}/*.c)
  if(NOT sources)
    return()
  endif()
  add_library(${layer} STATIC ${sources})
  target_include_directories(${layer} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(below ${ARGN})
    if(TARGET ${below})
      target_link_libraries(${layer} PUBLIC ${below})
    endif()
  endforeach()
  if(COMMAND wendral_configure_${layer})
    cmake_language(CALL wendral_configure_${layer} ${layer})
  endif()
  set(WENDRAL_LAYER_TARGETS ${WENDRAL_LAYER_TARGETS} ${layer} PARENT_SCOPE)
endfunction()

# A layer split into sub-layers, each the static library of one sub-folder (target
# <layer>_<sub>) linked only to the sub-layers before it and to the layers named after BELOW:
# a call from a lower sub-layer into a higher one fails to link, as between layers. The
# layer's own name is an interface target that brings every sub-layer, the top one first.
function(wendral_add_split_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;SUBLAYERS")
  add_library(${layer} INTERFACE)
  set(previous "")
  set(made "")
  foreach(sub ${arg_SUBLAYERS})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${layer}/${sub}/*.cpp
      ${CMAKE_SOURCE_DIR}/${layer}/${sub}/*.c)
    set(target ${layer}_${sub})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    if(previous)
      target_link_libraries(${target} PUBLIC ${previous})
    endif()
    foreach(below ${arg_BELOW})
      if(TARGET ${below})
        target_link_libraries(${target} PUBLIC ${below})
      endif()
    endforeach()
    if(COMMAND wendral_configure_${target})
      cmake_language(CALL wendral_configure_${target} ${target})
    endif()
    set(previous ${target})
    list(APPEND made ${target})
  endforeach()
  # Every source of the layer belongs to a sub-layer.
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp ${CMAKE_SOURCE_DIR}/${layer}/*.c)
  foreach(source ${all})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/${layer} ${source})
    string(REGEX REPLACE "/.*" "" first ${relative})
    if(NOT first IN_LIST arg_SUBLAYERS)
      message(FATAL_ERROR "${layer}/${relative} is in no sub-layer of ${layer}")
    endif()
  endforeach()
  set(top_first ${made})
  list(REVERSE top_first)
  target_link_libraries(${layer} INTERFACE ${top_first})
  target_include_directories(${layer} INTERFACE ${CMAKE_SOURCE_DIR})
  set(WENDRAL_LAYER_TARGETS ${WENDRAL_LAYER_TARGETS} ${made} PARENT_SCOPE)
endfunction()

# Called once all layers exist; the top layer comes first on the link line.
function(wendral_finish_layers)
  set(top_first ${WENDRAL_LAYER_TARGETS})
  list(REVERSE top_first)
  target_link_libraries(wendral_layers INTERFACE ${top_first})
  target_include_directories(wendral_layers INTERFACE ${CMAKE_SOURCE_DIR})
endfunction()

# Windows libraries the platform layer calls, and zlib for the decompression jobs.
function(wendral_configure_platform target)
  target_link_libraries(${target} PUBLIC user32 gdi32 kernel32 winmm advapi32 version shell32)
  # Input devices: DirectInput 8, the WMI query that tells XInput pads apart, error texts.
  target_link_libraries(${target} PUBLIC dinput8 dxguid dxerr9 ole32 oleaut32 wbemuuid)
  # zlib's inflate for compressed package sections.
  target_link_libraries(${target} PUBLIC z)
  # Windows Sockets for the online service's directory connection and peer packets.
  target_link_libraries(${target} PUBLIC ws2_32)
endfunction()

# Direct3D 9 and D3DX 9 for the display layer.
function(wendral_configure_display target)
  target_link_libraries(${target} PUBLIC d3d9 d3dx9)
endfunction()

# The engine's designer-data catalogue: its type module's C++ is generated from the data
# table at build time, into the build tree.
set(WENDRAL_CATALOGUE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/generate_catalogue.cmake)
function(wendral_configure_engine_designer target)
  set(table ${CMAKE_SOURCE_DIR}/engine/designer/engine_catalogue.table)
  set(source ${CMAKE_BINARY_DIR}/generated/engine/designer/engine_catalogue.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DSOURCE=${source} -DTABLES_NAME=kEngineCatalogue
            -P ${WENDRAL_CATALOGUE_SCRIPT}
    DEPENDS ${table} ${WENDRAL_CATALOGUE_SCRIPT}
    COMMENT "Generating the engine catalogue from engine_catalogue.table"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()

# The simulation step runs every frame over every awake body and contact: its sources are
# optimised a level further in optimised builds (results stay bit for bit the same, as no
# floating-point rule changes). The simulation objects and the node's simulation bases are
# stepped with it. Called once, after the engine's sub-layers exist.
function(wendral_optimise_simulation)
  file(GLOB_RECURSE physics CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/physics/*.cpp ${CMAKE_SOURCE_DIR}/engine/objects/*.cpp)
  list(FILTER physics EXCLUDE REGEX "/engine/objects/simulation_behaviour\\.cpp$")
  list(APPEND physics ${CMAKE_SOURCE_DIR}/engine/world/simulation.cpp ${CMAKE_SOURCE_DIR}/engine/behaviours/spline_follower.cpp)
  set_source_files_properties(${physics} PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
endfunction()

# The framework's designer-data schema: its type module and property tables are generated
# from the data table by the same generator, into the build tree.
function(wendral_configure_framework target)
  set(table ${CMAKE_SOURCE_DIR}/framework/base/framework_schema.table)
  set(source ${CMAKE_BINARY_DIR}/generated/framework/base/framework_schema.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DSOURCE=${source} -DTABLES_NAME=kFrameworkSchema
            -DHEADER=framework/base/framework_schema.h -P ${WENDRAL_CATALOGUE_SCRIPT}
    DEPENDS ${table} ${WENDRAL_CATALOGUE_SCRIPT}
    COMMENT "Generating the framework schema from framework_schema.table"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()

# DirectSound 8 for the sound layer; its DirectX error texts.
# The Ogg codecs are built for the target by tools/setup into the build tree (never part of the
# source tree); their heap calls are renamed to the video layer's allocation hooks.
set(WENDRAL_CODECS_DIR ${CMAKE_BINARY_DIR}/codecs CACHE PATH "Folder of the cross-built Ogg codecs")
function(wendral_configure_media target)
  target_link_libraries(${target} PUBLIC dsound dxguid dxerr9 ole32)
  if(NOT EXISTS ${WENDRAL_CODECS_DIR}/lib/libtheoradec.a)
    message(FATAL_ERROR "The Ogg codecs are missing from ${WENDRAL_CODECS_DIR}: run tools/setup "
                        "(with BUILD_DIR set to this build folder).")
  endif()
  foreach(codec theoraenc theoradec vorbisenc vorbis ogg)
    add_library(codec_${codec} STATIC IMPORTED GLOBAL)
    set_target_properties(codec_${codec} PROPERTIES IMPORTED_LOCATION ${WENDRAL_CODECS_DIR}/lib/lib${codec}.a)
  endforeach()
  target_include_directories(${target} SYSTEM PUBLIC ${WENDRAL_CODECS_DIR}/include)
  # The player decodes; the encoders serve the test writers and the benchmarks, and a static
  # library's unused members cost the program nothing.
  target_link_libraries(${target} PUBLIC codec_theoraenc codec_theoradec codec_vorbisenc codec_vorbis codec_ogg)
endfunction()

# Windows Sockets for the packet transport.
function(wendral_configure_engine_online target)
  target_link_libraries(${target} PUBLIC ws2_32)
endfunction()
