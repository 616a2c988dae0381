# The library of the object-model runtime's test module: the code generated
# from ostrel/core/tests/schema and the hand-written engine classes. Tests,
# fuzz targets and benchmarks include this file; the first defines it.
if(NOT TARGET ostrel_test_model)
  vantor_schema_module(TARGET ostrel_test_model MODULE ostrel_test
    SCHEMA_DIRS ${CMAKE_CURRENT_LIST_DIR}/../schema
    HANDWRITTEN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestObjects.cpp
    LIBS ostrel::core)
endif()
