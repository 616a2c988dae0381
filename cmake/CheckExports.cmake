# cmake -DLIBRARY=path -DNM=nm -DEXPECTED=symbol -P CheckExports.cmake
# Fails unless the dynamic symbol table of the library (or program) defines
# exactly EXPECTED.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
if(NOT symbols STREQUAL EXPECTED)
  message(FATAL_ERROR "${LIBRARY} exports:\n${symbols}\ninstead of only ${EXPECTED}")
endif()
