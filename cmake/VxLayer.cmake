# vx_add_layer(<name> [DEPS targets...]): the static library vx_<name> from every source
# file in the calling folder. A layer with no source file yet is an interface library.
function(vx_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(vx_${name} STATIC ${sources})
    target_include_directories(vx_${name} PUBLIC ${VX_SOURCE_ROOT})
    target_link_libraries(vx_${name} PUBLIC ${ARG_DEPS})
    vx_warnings(vx_${name})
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
