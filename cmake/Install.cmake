# cmake --install: the library, its header, the converter's dictionary, a CMake package
# (find_package(hl7xml) gives hl7xml::hl7xml) and a pkg-config file. Every rule names its
# component, one per package: runtime (library, dictionaries, licences), development (headers,
# import library, CMake package, pkg-config file), tools (the command-line tool).
include(CMakePackageConfigHelpers)

install(TARGETS hl7xml EXPORT hl7xmlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# HL72XML finds the dictionaries there from the library's own folder (HL7XML_DATA_DESTINATION,
# set beside the library target): <prefix>/share/hl7xml, or on Windows beside the DLL.
install(FILES ${HL7XML_DICTIONARY_FILES} ${HL7XML_NAME_FILES} ${HL7XML_RULE_FILES} data/NOTICE DESTINATION ${HL7XML_DATA_DESTINATION}
        COMPONENT runtime)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/hl7xml.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT development)
endif()

set(HL7XML_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hl7xml)
install(EXPORT hl7xmlTargets NAMESPACE hl7xml:: DESTINATION ${HL7XML_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(cmake/hl7xmlConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/hl7xmlConfig.cmake INSTALL_DESTINATION ${HL7XML_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/hl7xmlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hl7xmlConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/hl7xmlConfigVersion.cmake
        DESTINATION ${HL7XML_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own folder, so it stays right wherever
# `cmake --install --prefix` puts the tree.
file(RELATIVE_PATH HL7XML_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" HL7XML_PC_TO_PREFIX "${HL7XML_PC_TO_PREFIX}")
configure_file(cmake/hl7xml.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hl7xml.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hl7xml.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
