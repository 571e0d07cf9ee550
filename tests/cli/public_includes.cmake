# cmake -DTOOL=<cli> -DPUBLIC=<include> [-DPENDING=<file:header;...>] -P public_includes.cmake:
# fails when a file of the tool includes a header that is neither its own (named from the tool's
# folder) nor a public one.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources RELATIVE ${TOOL} ${TOOL}/*.h ${TOOL}/*.cc)
set(outside "")
foreach(source IN LISTS sources)
  set(name ${source})
  file(STRINGS ${TOOL}/${source} includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT EXISTS ${TOOL}/${header} AND NOT EXISTS ${PUBLIC}/${header}
       AND NOT "${name}:${header}" IN_LIST PENDING)
      list(APPEND outside "${name}: ${header}")
    endif()
  endforeach()
endforeach()
if(outside)
  list(JOIN outside "\n  " outside)
  message(FATAL_ERROR "the tool includes headers outside include/:\n  ${outside}")
endif()
message(STATUS "the tool includes only its own and the public headers")
