# Cross build for 64-bit Windows with Debian's mingw-w64 g++ (posix threads); tests run in wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HL7XML_MINGW_TARGET x86_64-w64-mingw32)
# wine64 first: wine32's loader, once installed, cannot start programs in a prefix made without it.
set(HL7XML_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
