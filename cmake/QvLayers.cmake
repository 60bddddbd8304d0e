# The engine's layers as libraries, with the include rules enforced.
#
# A layer is a static library whose headers other code reaches only through
# a folder of forwarding headers made for it here (build/layers/<library>).
# A source sees its own layer's folder and the folders of the layers it names
# as used; the uses are PRIVATE, so they are not handed on to the layers
# above. A header included from a layer that is not among them is not found,
# and the build stops there.

set(QV_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# qv_header_folder(<folder> <header>...)
# Fills <folder> with one forwarding header for each header, at the path the
# code includes it by ("engine/state.h"), and removes any other file there.
function(qv_header_folder folder)
  set(keep)
  foreach(h ${ARGN})
    get_filename_component(h ${h} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
    file(CONFIGURE OUTPUT ${folder}/${rel} CONTENT "#include \"${h}\"\n")
    list(APPEND keep ${folder}/${rel})
  endforeach()
  file(GLOB_RECURSE existing LIST_DIRECTORIES false ${folder}/*)
  foreach(f ${existing})
    if(NOT f IN_LIST keep)
      file(REMOVE ${f})
    endif()
  endforeach()
endfunction()

# qv_layer(<library> SOURCES <file>... HEADERS <file>... USES <library>...)
# Paths relative to the source root.
function(qv_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS;USES" ${ARGN})
  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  list(TRANSFORM L_HEADERS PREPEND ${CMAKE_SOURCE_DIR}/)
  qv_header_folder(${QV_LAYER_ROOT}/${name} ${L_HEADERS})
  add_library(${name} STATIC ${L_SOURCES} ${L_HEADERS})
  target_include_directories(${name} PUBLIC ${QV_LAYER_ROOT}/${name})
  if(L_USES)
    target_link_libraries(${name} PRIVATE ${L_USES})
  endif()
endfunction()

# qv_glob_layer_files(<sources-var> <headers-var> PATTERNS <glob>... [EXCLUDE <regex>...])
# The .cpp and .h files matching each glob (given without extension,
# relative to the source root), less those matching an EXCLUDE regex.
function(qv_glob_layer_files out_sources out_headers)
  cmake_parse_arguments(G "" "" "PATTERNS;EXCLUDE" ${ARGN})
  set(sources)
  set(headers)
  foreach(p ${G_PATTERNS})
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${p}.cpp)
    list(APPEND sources ${found})
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${p}.h)
    list(APPEND headers ${found})
  endforeach()
  foreach(x ${G_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${x}")
    list(FILTER headers EXCLUDE REGEX "${x}")
  endforeach()
  set(${out_sources} ${sources} PARENT_SCOPE)
  set(${out_headers} ${headers} PARENT_SCOPE)
endfunction()
