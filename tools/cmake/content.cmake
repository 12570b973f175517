# Turns the text sources of content/packages/<package>/ into bin/packages/<package>.pc at build
# time. Each source goes through the front end its extension names (under the cross-compiling
# emulator, Wine) into a record file of the build tree's content/<package>/; the package writer
# then packs a fresh copy of exactly those records, so that a removed source leaves nothing
# behind. Every step depends on its own sources only: a changed source rewrites its record and
# its package, nothing else. docs/content.md describes the formats.
#
#   wendral_content_package(<package> [LANGUAGE_FOLDERS code...])
#
# LANGUAGE_FOLDERS copies the package into bin/packages/<code>/ for each code, for packages
# looked up in the system language's folder. The outputs are added to WENDRAL_CONTENT_OUTPUTS.

# Extension of a source, the front end and its command word, the record file's extension.
set(WENDRAL_CONTENT_KINDS
  "texture|texture-writer|texture|texr"
  "font|texture-writer|font|font"
  "strings|string-table-writer||stab"
  "material|material-writer||mtrl"
  "sample|sound-writer|sample|samp"
  "shapes|collision-mesh-writer|shapes|cmes"
  "model|model-writer|model|actr"
  "vertexformat|model-writer|format|vtxd"
  "actor|actor-writer||actr"
  "ppm|||ppm")

# Compiles each source (a path below sources_dir) with the front end its extension names into
# a record file below records_dir; sets <records_var> to the record files and <pack_var> to the
# commands that copy them into pack_dir for the package writer. label names the folder in
# messages.
function(wendral_content_records sources_dir records_dir pack_dir label sources records_var pack_var)
  set(records "")
  set(pack_commands "")
  foreach(source ${sources})
    string(REGEX MATCH "\\.([^./]+)$" extension_match "${source}")
    set(extension ${CMAKE_MATCH_1})
    set(kind_found FALSE)
    foreach(kind ${WENDRAL_CONTENT_KINDS})
      string(REPLACE "|" ";" fields "${kind}")
      list(GET fields 0 kind_extension)
      if(kind_extension STREQUAL extension)
        list(GET fields 1 tool)
        list(GET fields 2 tool_command)
        list(GET fields 3 record_extension)
        set(kind_found TRUE)
        break()
      endif()
    endforeach()
    if(NOT kind_found)
      message(FATAL_ERROR "${label}/${source}: no front end reads .${extension} sources "
                          "(docs/content.md lists the kinds)")
    endif()
    string(REGEX REPLACE "\\.[^./]+$" ".${record_extension}" record_name "${source}")
    if(extension STREQUAL "strings")
      # The program finds a string table under its name, an underscore and the language's
      # code: the texts are the game's one language's.
      string(REGEX REPLACE "\\.stab$" "_${WENDRAL_STRINGS_LANGUAGE}.stab" record_name "${record_name}")
    endif()
    set(record ${records_dir}/${record_name})
    get_filename_component(record_folder ${record} DIRECTORY)
    get_filename_component(pack_folder ${pack_dir}/${record_name} DIRECTORY)
    if(tool)
      add_custom_command(OUTPUT ${record}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${record_folder}
        COMMAND ${tool} ${tool_command} ${sources_dir}/${source} ${record}
        DEPENDS ${tool} ${sources_dir}/${source}
        COMMENT "Compiling ${label}/${source}"
        VERBATIM)
    else()
      add_custom_command(OUTPUT ${record}
        COMMAND ${CMAKE_COMMAND} -E copy ${sources_dir}/${source} ${record}
        DEPENDS ${sources_dir}/${source}
        VERBATIM)
    endif()
    list(APPEND records ${record})
    list(APPEND pack_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${pack_folder}
                              COMMAND ${CMAKE_COMMAND} -E copy ${record} ${pack_folder})
  endforeach()
  set(${records_var} ${records} PARENT_SCOPE)
  set(${pack_var} ${pack_commands} PARENT_SCOPE)
endfunction()

function(wendral_content_package package)
  cmake_parse_arguments(PARSE_ARGV 1 content "" "" "LANGUAGE_FOLDERS")
  set(sources_dir ${CMAKE_SOURCE_DIR}/content/packages/${package})
  set(records_dir ${CMAKE_BINARY_DIR}/content/${package})
  set(pack_dir ${CMAKE_BINARY_DIR}/content/pack/${package})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${sources_dir} ${sources_dir}/*)
  list(SORT sources)
  if(NOT sources)
    message(FATAL_ERROR "content/packages/${package} holds no sources")
  endif()
  wendral_content_records(${sources_dir} ${records_dir} ${pack_dir} content/packages/${package} "${sources}"
                          records pack_commands)

  set(package_file ${CMAKE_BINARY_DIR}/bin/packages/${package}.pc)
  set(outputs ${package_file})
  set(copy_commands "")
  foreach(code ${content_LANGUAGE_FOLDERS})
    list(APPEND outputs ${CMAKE_BINARY_DIR}/bin/packages/${code}/${package}.pc)
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy ${package_file}
                              ${CMAKE_BINARY_DIR}/bin/packages/${code}/${package}.pc)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${pack_dir}
    ${pack_commands}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/packages
    COMMAND package-writer ${package_file} ${pack_dir}
    ${copy_commands}
    DEPENDS package-writer ${records}
    COMMENT "Writing packages/${package}.pc from content/packages/${package}"
    VERBATIM)
  set(WENDRAL_CONTENT_OUTPUTS ${WENDRAL_CONTENT_OUTPUTS} ${outputs} PARENT_SCOPE)
endfunction()

# Turns each world source content/worlds/<world>.world into the world's two packages, the ones
# the program asks for under "frameworkworldpath": bin/packages/<world>_zvtm.pc holding the
# world file (record "<world>.zvtm", type STRD) and bin/packages/<world>_refm.pc holding the
# entity-class resources of its designer records; both names in lower case, as the program
# asks for them. world-writer compiles the source (binary encoding) into the reference
# package (with the records of the folder content/worlds/<world>/, compiled by the front ends
# their extensions name) and the world file, the package writer packs the world file; both packages of the
# last build are removed first. A broken source stops
# world-writer with file, line and reason, and neither package is left behind.
#
#   wendral_content_worlds()
#
# The outputs are added to WENDRAL_CONTENT_OUTPUTS.
function(wendral_content_worlds)
  set(sources_dir ${CMAKE_SOURCE_DIR}/content/worlds)
  file(GLOB sources CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${sources_dir} ${sources_dir}/*)
  list(SORT sources)
  set(outputs "")
  foreach(source ${sources})
    if(NOT source MATCHES "^([A-Za-z0-9_]+)\\.world$")
      message(FATAL_ERROR "content/worlds/${source}: a world source is <world>.world (docs/content.md)")
    endif()
    wendral_content_world(${CMAKE_MATCH_1} ${CMAKE_MATCH_1} outputs)
  endforeach()
  set(WENDRAL_CONTENT_OUTPUTS ${WENDRAL_CONTENT_OUTPUTS} ${outputs} PARENT_SCOPE)
endfunction()

# Writes the world of content/worlds/<world_name>.world (and its folder) into the two packages
# of the world <package_world>, as wendral_content_worlds() does; appends them to outputs_var.
# A world built under a second name is the same source loaded under the name a caller asks for.
#
#   wendral_content_world_as(w_DefaultArena w_GameLevel)
function(wendral_content_world_as world_name package_world)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/content/worlds/${world_name}.world)
    message(FATAL_ERROR "wendral_content_world_as: no content/worlds/${world_name}.world")
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/content/worlds/${package_world}.world)
    message(FATAL_ERROR "wendral_content_world_as: content/worlds/${package_world}.world exists already")
  endif()
  set(outputs "")
  wendral_content_world(${world_name} ${package_world} outputs)
  set(WENDRAL_CONTENT_OUTPUTS ${WENDRAL_CONTENT_OUTPUTS} ${outputs} PARENT_SCOPE)
endfunction()

# A fourth argument names the world's source file in place of content/worlds/<world_name>.world
# (a variant's derived source, below); the folder is still content/worlds/<world_name>/.
function(wendral_content_world world_name package_world outputs_var)
  set(sources_dir ${CMAKE_SOURCE_DIR}/content/worlds)
  set(source ${world_name}.world)
  set(source_path ${sources_dir}/${source})
  if(ARGC GREATER 3)
    set(source_path ${ARGV3})
    get_filename_component(source ${source_path} NAME)
  endif()
  string(TOLOWER "${package_world}" world)
  set(world_dir ${CMAKE_BINARY_DIR}/content/worlds/${world})
  # The sources of content/worlds/<world>/ (string tables, textures, ... of the kinds above)
  # join the world's reference package, which stays loaded while the world lives.
  set(resources "")
  set(resource_arguments "")
  set(resource_commands "")
  if(IS_DIRECTORY ${sources_dir}/${world_name})
    file(GLOB_RECURSE resource_sources CONFIGURE_DEPENDS RELATIVE ${sources_dir}/${world_name}
         ${sources_dir}/${world_name}/*)
    list(SORT resource_sources)
    set(resource_pack ${CMAKE_BINARY_DIR}/content/pack/worlds/${world})
    wendral_content_records(${sources_dir}/${world_name} ${CMAKE_BINARY_DIR}/content/world-resources/${world}
                            ${resource_pack} content/worlds/${world_name} "${resource_sources}"
                            resources resource_commands)
    set(resource_commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${resource_pack}
                          COMMAND ${CMAKE_COMMAND} -E make_directory ${resource_pack} ${resource_commands})
    set(resource_arguments -a ${resource_pack})
  endif()
  set(world_file ${world_dir}/${world}.zvtm.strd)
  set(references ${CMAKE_BINARY_DIR}/bin/packages/${world}_refm.pc)
  set(package_file ${CMAKE_BINARY_DIR}/bin/packages/${world}_zvtm.pc)
  add_custom_command(OUTPUT ${world_file} ${references}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${world_dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${package_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${world_dir} ${CMAKE_BINARY_DIR}/bin/packages
    ${resource_commands}
    COMMAND world-writer -b -r ${references} ${resource_arguments} ${world_file} ${source_path}
    DEPENDS world-writer ${source_path} ${resources}
    COMMENT "Compiling content/worlds/${source} into ${world}'s packages"
    VERBATIM)
  add_custom_command(OUTPUT ${package_file}
    COMMAND package-writer ${package_file} ${world_dir}
    DEPENDS package-writer ${world_file}
    COMMENT "Writing packages/${world}_zvtm.pc from content/worlds/${source}"
    VERBATIM)
  set(${outputs_var} ${${outputs_var}} ${package_file} ${references} PARENT_SCOPE)
endfunction()

# Turns each video source content/videos/<name>.video into bin/videos/<name>.bik, the engine's
# own video container (docs/video-container.md), which the program opens as a file by name
# ("videos\<name>.bik" from the program folder) and plays through its own container module.
# video-writer's "text" command compiles the source; a broken source stops it with file, line
# and reason, and no video is left behind.
#
#   wendral_content_videos()
#
# The outputs are added to WENDRAL_CONTENT_OUTPUTS.
function(wendral_content_videos)
  set(sources_dir ${CMAKE_SOURCE_DIR}/content/videos)
  file(GLOB sources CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${sources_dir} ${sources_dir}/*)
  list(SORT sources)
  set(outputs "")
  foreach(source ${sources})
    if(NOT source MATCHES "^([A-Za-z0-9_]+)\\.video$")
      message(FATAL_ERROR "content/videos/${source}: a video source is <name>.video (docs/content.md)")
    endif()
    set(video ${CMAKE_BINARY_DIR}/bin/videos/${CMAKE_MATCH_1}.bik)
    add_custom_command(OUTPUT ${video}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/videos
      COMMAND video-writer text ${sources_dir}/${source} ${video}
      DEPENDS video-writer ${sources_dir}/${source}
      COMMENT "Writing videos/${CMAKE_MATCH_1}.bik from content/videos/${source}"
      VERBATIM)
    list(APPEND outputs ${video})
  endforeach()
  set(WENDRAL_CONTENT_OUTPUTS ${WENDRAL_CONTENT_OUTPUTS} ${outputs} PARENT_SCOPE)
endfunction()

# Writes the world of content/variants/<variant>.world, a world made from another's source, into
# the variant's two packages, as wendral_content_worlds() does. The variant's first statement
# "base <world>" names the world whose source and folder it starts from; each "drop NAME..." line
# leaves out every statement of the base whose first four words hold one of the names (a node's
# own statements and those of the overlays under it); its other lines are added to the end. The
# derived source is written into the build tree when CMake runs, which it does again when either
# source changes; a dropped name that no statement of the base holds stops the configuration.
#
#   wendral_content_world_variant(w_DeathMatchArena)
function(wendral_content_world_variant variant)
  set(variant_file ${CMAKE_SOURCE_DIR}/content/variants/${variant}.world)
  if(NOT EXISTS ${variant_file})
    message(FATAL_ERROR "wendral_content_world_variant: no content/variants/${variant}.world")
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/content/worlds/${variant}.world)
    message(FATAL_ERROR "wendral_content_world_variant: content/worlds/${variant}.world exists already")
  endif()
  # Lines as list items: a semicolon (in a comment) is kept aside as a word no source holds.
  file(READ ${variant_file} variant_text)
  string(REPLACE ";" "<semicolon>" variant_text "${variant_text}")
  string(REPLACE "\n" ";" variant_lines "${variant_text}")
  set(base "")
  set(dropped "")
  set(added "")
  foreach(line IN LISTS variant_lines)
    if(base STREQUAL "" AND line MATCHES "^base ([A-Za-z0-9_]+)$")
      set(base ${CMAKE_MATCH_1})
    elseif(NOT base STREQUAL "" AND line MATCHES "^drop (.+)$")
      string(REPLACE " " ";" names "${CMAKE_MATCH_1}")
      list(APPEND dropped ${names})
    elseif(NOT base STREQUAL "")
      string(APPEND added "${line}\n")
    endif()
  endforeach()
  set(base_file ${CMAKE_SOURCE_DIR}/content/worlds/${base}.world)
  if(base STREQUAL "" OR NOT EXISTS ${base_file})
    message(FATAL_ERROR "content/variants/${variant}.world: its first statement names no world of content/worlds")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${variant_file} ${base_file})
  file(READ ${base_file} base_text)
  string(REPLACE ";" "<semicolon>" base_text "${base_text}")
  string(REPLACE "\n" ";" base_lines "${base_text}")
  set(kept "")
  set(used "")
  foreach(line IN LISTS base_lines)
    set(drop FALSE)
    if(NOT line MATCHES "^#")
      string(REGEX MATCH "^[^ ]+( [^ ]+)?( [^ ]+)?( [^ ]+)?" head "${line}")
      string(REPLACE " " ";" head_words "${head}")
      foreach(name IN LISTS dropped)
        if(name IN_LIST head_words)
          set(drop TRUE)
          list(APPEND used ${name})
        endif()
      endforeach()
    endif()
    if(NOT drop)
      string(APPEND kept "${line}\n")
    endif()
  endforeach()
  foreach(name IN LISTS dropped)
    if(NOT name IN_LIST used)
      message(FATAL_ERROR "content/variants/${variant}.world: no statement of ${base}.world holds ${name}")
    endif()
  endforeach()
  string(APPEND kept "${added}")
  string(REPLACE "<semicolon>" ";" kept "${kept}")
  set(derived ${CMAKE_BINARY_DIR}/content/variants/${variant}.world)
  # Written only when it changes, so that a configuration alone compiles nothing again.
  set(old "")
  if(EXISTS ${derived})
    file(READ ${derived} old)
  endif()
  if(NOT old STREQUAL kept)
    file(WRITE ${derived} "${kept}")
  endif()
  set(outputs "")
  wendral_content_world(${base} ${variant} outputs ${derived})
  set(WENDRAL_CONTENT_OUTPUTS ${WENDRAL_CONTENT_OUTPUTS} ${outputs} PARENT_SCOPE)
endfunction()
