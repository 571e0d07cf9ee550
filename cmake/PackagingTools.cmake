# Read by cpack before each generator: Debian packages are made only where dpkg-shlibdeps and
# file can find their dependencies, else cpack would make them with an empty Depends.
if(CPACK_GENERATOR STREQUAL "DEB")
  cmake_policy(SET CMP0109 NEW)  # a program is found only where it may be run
  foreach(program_and_package IN ITEMS dpkg-shlibdeps:dpkg-dev file:file)
    string(REPLACE ":" ";" program_and_package "${program_and_package}")
    list(GET program_and_package 0 program)
    list(GET program_and_package 1 package)
    unset(hl7xml_found_program)
    find_program(hl7xml_found_program ${program} NO_CACHE)
    if(NOT hl7xml_found_program)
      message(FATAL_ERROR "Debian packages need ${program} (Debian package ${package}) to find "
                          "their dependencies: install it, e.g. with scripts/setup.sh --packages-only")
    endif()
  endforeach()
endif()
