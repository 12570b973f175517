# One static library per layer, built from every source file found under the layer's folder.
# Layers call each other both ways (the platform layer calls the display layer's window
# settings, the display layer calls the kernel), so everything links through one rescanned
# group, exposed as the interface target wendral_layers.

set(WENDRAL_LAYER_TARGETS "")
add_library(wendral_layers INTERFACE)

# Files that belong to an executable rather than to its layer's library.
set(WENDRAL_EXECUTABLE_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/app/win_main.cpp)

function(wendral_add_layer layer)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${layer}/*.cpp
    ${CMAKE_SOURCE_DIR}/${layer}/*.c)
  list(REMOVE_ITEM sources ${WENDRAL_EXECUTABLE_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_library(${layer} STATIC ${sources})
  target_include_directories(${layer} PUBLIC ${CMAKE_SOURCE_DIR})
  if(COMMAND wendral_configure_${layer})
    cmake_language(CALL wendral_configure_${layer} ${layer})
  endif()
  set(WENDRAL_LAYER_TARGETS ${WENDRAL_LAYER_TARGETS} ${layer} PARENT_SCOPE)
endfunction()

# Called once all layers exist.
function(wendral_finish_layers)
  string(REPLACE ";" "," group "${WENDRAL_LAYER_TARGETS}")
  target_link_libraries(wendral_layers INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  target_include_directories(wendral_layers INTERFACE ${CMAKE_SOURCE_DIR})
endfunction()

# Windows libraries the platform layer calls, and zlib for the decompression jobs.
function(wendral_configure_platform target)
  target_link_libraries(${target} PUBLIC user32 gdi32 kernel32 winmm advapi32 version shell32)
  # Input devices: DirectInput 8, the WMI query that tells XInput pads apart, error texts.
  target_link_libraries(${target} PUBLIC dinput8 dxguid dxerr9 ole32 oleaut32 wbemuuid)
  # zlib's inflate for compressed package sections.
  target_link_libraries(${target} PUBLIC z)
endfunction()
