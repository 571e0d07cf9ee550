# Cross build for 64-bit Windows with Debian's mingw-w64 g++ (posix threads); tests run in wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HL7XML_MINGW_TARGET x86_64-w64-mingw32)
set(HL7XML_WINE_NAMES wine wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
