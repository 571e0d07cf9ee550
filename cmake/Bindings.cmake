# The bindings shipped: their sources in the Windows ZIP (bindings/) and in the -dev package
# (share/hl7xml/bindings), and on the build machine the Python wheel (target python_wheel, into
# <build>/dist). scripts/make-nupkg.sh makes the NuGet package from the two Windows builds.
set(HL7XML_BINDING_FILES
  bindings/python/hl7xml.py bindings/python/test_hl7xml.py
  bindings/dotnet/Hl7Xml.cs bindings/dotnet/Hl7XmlTest.cs bindings/dotnet/hl7xml.dllmap.config
  bindings/delphi/hl7xml.pas bindings/delphi/test_hl7xml.dpr
  bindings/vb/hl7xml.bas)
if(WIN32)
  set(HL7XML_BINDINGS_DESTINATION bindings)
else()
  set(HL7XML_BINDINGS_DESTINATION ${CMAKE_INSTALL_DATADIR}/hl7xml/bindings)
endif()
foreach(file IN LISTS HL7XML_BINDING_FILES)
  get_filename_component(language ${file} DIRECTORY)
  get_filename_component(language ${language} NAME)
  install(FILES ${file} DESTINATION ${HL7XML_BINDINGS_DESTINATION}/${language}
          COMPONENT development)
endforeach()

if(NOT WIN32)
  find_program(HL7XML_PYTHON3_FOR_WHEEL python3 PATHS /usr/bin NO_DEFAULT_PATH)
  set(wheel_dir ${PROJECT_BINARY_DIR}/python-wheel)
  configure_file(bindings/python/pyproject.toml.in ${wheel_dir}/pyproject.toml @ONLY)
  file(WRITE ${wheel_dir}/README.txt
       "hl7xml for Python: see the module's documentation (python3 -m pydoc hl7xml).\n")
  add_custom_target(python_wheel
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/bindings/python/hl7xml.py ${wheel_dir}/
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${wheel_dir}/build ${wheel_dir}/hl7xml.egg-info
    COMMAND ${HL7XML_PYTHON3_FOR_WHEEL} -m build --wheel --no-isolation
            --outdir ${PROJECT_BINARY_DIR}/dist ${wheel_dir}
    COMMENT "Building the Python wheel into dist/" VERBATIM)
endif()
