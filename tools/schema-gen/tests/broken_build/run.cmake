# cmake -DROOT=<repository> -DBINARY=<scratch dir> -DGENERATOR=<generator>
#       -DCXX=<compiler> -P run.cmake
# Configures and builds the project beside this script; passes when the
# configuration succeeds and the build fails with the schema's fault, named
# by file and line.
set(source ${CMAKE_CURRENT_LIST_DIR})
set(dir ${BINARY}/broken_schema_build)
file(REMOVE_RECURSE ${dir})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source} -B ${dir} -G ${GENERATOR} -DVANTOR_ROOT=${ROOT} -DCMAKE_CXX_COMPILER=${CXX}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Configuring the broken schema's project failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "The build of a broken schema succeeded:\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "broken\\.schema:7: duplicate value id 1 in enumeration 'shade'")
  message(FATAL_ERROR "The build failed without naming the schema's line:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${dir})
