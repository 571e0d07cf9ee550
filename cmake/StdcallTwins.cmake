# cmake -DHEADER=<hl7xml_c.h> -DSOURCE=<out.cc> -DDECLARATIONS=<out.h> -P StdcallTwins.cmake:
# for every function of the C interface, a twin named with the suffix _std that calls it and is
# __stdcall, the convention VB6 and VBA's Declare calls (on 64-bit Windows there is one
# convention, and the twins are plain aliases, so that one set of names serves both). SOURCE
# defines them for the DLL; DECLARATIONS declares them for C hosts. The list is the header's own
# HL7XML_C_API declarations: a function added there gets its twin with the next build.
#
# Also included by other scripts for hl7xml_c_functions(<header text> <out variable>).
cmake_policy(SET CMP0007 NEW)

# The header's functions as a list of "return type|name|parameters" (comments dropped).
function(hl7xml_c_functions header out)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" header "${header}")
  string(REGEX REPLACE "\n" " " header "${header}")
  string(REGEX MATCHALL "HL7XML_C_API[^;(]*[ *]hl7xml_[a-z0-9_]+\\([^);]*\\)" declarations
         "${header}")
  set(functions "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^HL7XML_C_API([^;(]*[ *])(hl7xml_[a-z0-9_]+)\\(([^)]*)\\)$"
           "\\1|\\2|\\3" parts "${declaration}")
    string(REGEX REPLACE " +" " " parts "${parts}")
    string(REGEX REPLACE " *\\| *" "|" parts "${parts}")
    string(STRIP "${parts}" parts)
    list(APPEND functions "${parts}")
  endforeach()
  set(${out} "${functions}" PARENT_SCOPE)
endfunction()

# The parameters' names, comma-separated, for the forwarding call ("void": none).
function(hl7xml_argument_names parameters out)
  set(names "")
  if(NOT parameters STREQUAL "void")
    string(REPLACE "," ";" parameter_list "${parameters}")
    foreach(parameter IN LISTS parameter_list)
      string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*[ ]*$" name "${parameter}")
      string(STRIP "${name}" name)
      list(APPEND names "${name}")
    endforeach()
  endif()
  list(JOIN names ", " names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()  # included for its functions
endif()

file(READ "${HEADER}" header_text)
hl7xml_c_functions("${header_text}" functions)
list(LENGTH functions count)
if(count LESS 20)
  message(FATAL_ERROR "only ${count} functions found in ${HEADER}")
endif()

set(definitions "")
set(declarations "")
set(checks "")
foreach(function IN LISTS functions)
  string(REPLACE "|" ";" parts "${function}")
  list(GET parts 0 result)
  list(GET parts 1 name)
  list(GET parts 2 parameters)
  if(parameters STREQUAL "")
    set(parameters "void")
  endif()
  hl7xml_argument_names("${parameters}" arguments)
  if(result STREQUAL "void")
    set(call "${name}(${arguments});")
  else()
    set(call "return ${name}(${arguments});")
  endif()
  string(APPEND definitions
         "HL7XML_STD_API ${result} HL7XML_STD_CALL ${name}_std(${parameters}) {\n  ${call}\n}\n")
  string(APPEND declarations "HL7XML_STD_API ${result} HL7XML_STD_CALL ${name}_std(${parameters});\n")
  string(APPEND checks "static_assert(IsStdcall(&${name}_std), \"${name}_std\");\n")
endforeach()

set(convention [[
#if defined(_WIN32)
#define HL7XML_STD_CALL __stdcall
#else
#define HL7XML_STD_CALL
#endif
]])

file(WRITE "${DECLARATIONS}.tmp" "/* Generated from hl7xml_c.h by cmake/StdcallTwins.cmake; do not edit.
 * The functions of hl7xml_c.h as __stdcall twins named with the suffix _std, for hosts whose
 * foreign calls are stdcall only (VB6, VBA's Declare). Each does what its namesake does. */
#ifndef HL7XML_STDCALL_H_
#define HL7XML_STDCALL_H_

#include \"hl7xml_c.h\"

${convention}#if defined(_WIN32) && !defined(HL7XML_STATIC)
#define HL7XML_STD_API __declspec(dllimport)
#else
#define HL7XML_STD_API
#endif

#ifdef __cplusplus
extern \"C\" {
#endif

${declarations}
#ifdef __cplusplus
}
#endif

#endif /* HL7XML_STDCALL_H_ */
")

file(WRITE "${SOURCE}.tmp" "// Generated from hl7xml_c.h by cmake/StdcallTwins.cmake; do not edit.
// Every C function as a __stdcall twin with the suffix _std, for VB6 and VBA (the DLL is linked
// with --add-stdcall-alias: each is exported undecorated too).
#include \"hl7xml_c.h\"

${convention}#define HL7XML_STD_API __declspec(dllexport)

namespace {

template <typename Result, typename... Arguments>
constexpr bool IsStdcall(Result(HL7XML_STD_CALL*)(Arguments...)) {
  return true;
}
#if !defined(_WIN64)
template <typename Result, typename... Arguments>
constexpr bool IsStdcall(Result(__cdecl*)(Arguments...)) {
  return false;
}
#endif

}  // namespace

extern \"C\" {

${definitions}
}  // extern \"C\"

${checks}")

# Rewritten only when changed, so that a build does not recompile for nothing.
foreach(file IN ITEMS "${SOURCE}" "${DECLARATIONS}")
  file(COPY_FILE "${file}.tmp" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.tmp")
endforeach()
