# cpack in a build tree: Debian packages, one per install component (libhl7xml1, libhl7xml-dev,
# hl7xml-tools), or on Windows one ZIP with every component. Included after every install rule,
# so a component without rules (no tool built) makes no package.
set(HL7XML_PACKAGE_CONTACT "hl7xml maintainers <maintainers@hl7xml.invalid>"
    CACHE STRING "Maintainer written into the packages")

set(CPACK_PACKAGE_NAME hl7xml)
set(CPACK_PACKAGE_VENDOR "The hl7xml developers")
set(CPACK_PACKAGE_CONTACT "${HL7XML_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

get_cmake_property(HL7XML_INSTALLED_COMPONENTS COMPONENTS)
string(REPLACE ";" "|" HL7XML_INSTALLED_COMPONENTS "${HL7XML_INSTALLED_COMPONENTS}")
set(CPACK_COMPONENTS_ALL runtime development tools)
list(FILTER CPACK_COMPONENTS_ALL INCLUDE REGEX "^(${HL7XML_INSTALLED_COMPONENTS})$")

# Debian puts the summary above each of these.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "The shared library and the converter's dictionaries. The library builds and reads the
ORU^R01, ACK, QRY^Q02, QCK^Q02 and DSR^Q03 messages that an analyzer's host exchanges with a
laboratory information system, MLLP-framed, and converts ER7 text to HL7 v2 XML.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Development files: the header HL7XML.h with the version macros, the CMake package
(find_package(hl7xml)) and the pkg-config file hl7xml.pc.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "The command-line tool hl7xml, which builds, sends, receives and converts the library's
messages.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # a shlibs file, for hosts packaged against it
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The tool links the library of this build, which no installed package provides yet.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${HL7XML_BUILD_LIBRARY_DIR})
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhl7xml${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhl7xml-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  # hl7xml.pc requires tinyxml's, and the XML segment builders take TinyXML elements.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS libtinyxml-dev)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME hl7xml-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingTools.cmake)
endif()

include(CPack)
