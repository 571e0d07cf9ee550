# What both Windows toolchain files share: Debian's mingw-w64 g++ (posix threads) for
# HL7XML_MINGW_TARGET, tests run by the first of HL7XML_WINE_NAMES found.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${HL7XML_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HL7XML_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${HL7XML_MINGW_TARGET}-windres)

# Libraries and headers only from the cross environment (and paths given explicitly); the
# build's own tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HL7XML_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread linked in, so no runtime DLL has to travel with the binaries.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# A Windows DLL carries no "lib" prefix: hl7xml.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX_CXX "")

# Executables next to the DLL, the first folder the Windows loader searches.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Debian's wine64 and wine32 packages alone install their loaders outside PATH.
find_program(HL7XML_WINE NAMES ${HL7XML_WINE_NAMES} PATHS /usr/lib/wine)
if(HL7XML_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HL7XML_WINE})
endif()
