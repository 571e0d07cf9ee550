# Cross build for 32-bit Windows (the hosts that cannot load a 64-bit DLL) with Debian's
# mingw-w64 g++ (posix threads); tests run in 32-bit wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HL7XML_MINGW_TARGET i686-w64-mingw32)
set(HL7XML_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
