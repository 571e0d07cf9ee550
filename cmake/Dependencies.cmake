# TinyXML 2.6.2 (built with TIXML_USE_STL) and Boost 1.74 (Regex, header-only tokenizer and
# string algorithms), both from Debian. A cross build may point HL7XML_TINYXML_ROOT at its own
# TinyXML and HL7XML_BOOST_ROOT at its own Boost (include/ and lib/ each).
set(HL7XML_TINYXML_ROOT "" CACHE PATH "Prefix of a TinyXML build to use instead of pkg-config")
set(HL7XML_BOOST_ROOT "" CACHE PATH "Prefix of a Boost.Regex build to use instead of find_package")

add_library(hl7xml::tinyxml INTERFACE IMPORTED)
if(HL7XML_TINYXML_ROOT)
  find_library(HL7XML_TINYXML_LIBRARY NAMES tinyxml PATHS ${HL7XML_TINYXML_ROOT}/lib NO_DEFAULT_PATH
               NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  target_include_directories(hl7xml::tinyxml INTERFACE ${HL7XML_TINYXML_ROOT}/include)
  target_link_libraries(hl7xml::tinyxml INTERFACE ${HL7XML_TINYXML_LIBRARY})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
  target_link_libraries(hl7xml::tinyxml INTERFACE PkgConfig::TINYXML)
endif()
target_compile_definitions(hl7xml::tinyxml INTERFACE TIXML_USE_STL)

if(HL7XML_BOOST_ROOT)
  find_library(HL7XML_BOOST_REGEX_LIBRARY NAMES boost_regex PATHS ${HL7XML_BOOST_ROOT}/lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(Boost::headers INTERFACE IMPORTED)
  target_include_directories(Boost::headers INTERFACE ${HL7XML_BOOST_ROOT}/include)
  add_library(Boost::regex STATIC IMPORTED)
  set_target_properties(Boost::regex PROPERTIES IMPORTED_LOCATION ${HL7XML_BOOST_REGEX_LIBRARY})
  target_link_libraries(Boost::regex INTERFACE Boost::headers)
else()
  find_package(Boost 1.74 REQUIRED COMPONENTS regex)
endif()

# SQLite for the link's stores, from Debian (a cross build points SQLite3_INCLUDE_DIR and
# SQLite3_LIBRARY at one built from Debian's source package).
find_package(SQLite3 REQUIRED)

# OpenSSL (3.0, Debian's) for the link's TLS. A MinGW build names its static archives and
# headers (OPENSSL_INCLUDE_DIR, SSL_EAY for libssl, LIB_EAY for libcrypto); those need the
# Windows libraries that OpenSSL calls for sockets, certificates and random numbers.
find_package(OpenSSL 3.0 REQUIRED)
if(WIN32)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               ws2_32 crypt32 bcrypt user32 advapi32)
endif()
