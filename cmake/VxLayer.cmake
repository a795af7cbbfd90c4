# vx_add_layer(<name> [NO_UNITY] [DEPS targets...]): the static library vx_<name> from every
# source file in the calling folder. A layer with no source file yet is an interface library.
# NO_UNITY: the layer's files repeat file-local names (command codes, control tables), so they
# cannot share a unity batch.
function(vx_add_layer name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(vx_${name} STATIC ${sources})
    target_include_directories(vx_${name} PUBLIC ${VX_SOURCE_ROOT})
    target_link_libraries(vx_${name} PUBLIC ${ARG_DEPS})
    vx_warnings(vx_${name})
    if(NOT ARG_NO_UNITY)
      vx_unity(vx_${name})
    endif()
  else()
    add_library(vx_${name} INTERFACE)
    target_include_directories(vx_${name} INTERFACE ${VX_SOURCE_ROOT})
    target_link_libraries(vx_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Our own targets only: warnings from Qt, FFmpeg or other headers stay warnings (they come in
# as system includes anyway), and third-party code never breaks the build.
function(vx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

set(VX_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src CACHE INTERNAL "")

# A library built in unity batches: its files share the parse of the headers they have in
# common, which is most of what a library file costs. Only where VX_UNITY_BUILD is on (the ci
# preset's cold build); day-to-day builds recompile one file per change.
function(vx_unity target)
  if(VX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a batch every source file reads as an included header, so a class of one file that
    # holds a type of that file's anonymous namespace would be reported; the other builds,
    # one file at a time, still check it.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
