# vantor_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [PROPERTIES name value ...])
# One GoogleTest executable, its cases registered with CTest one by one;
# PROPERTIES are further CTest properties of every case (e.g. FIXTURES_REQUIRED);
# each value must be a single item: a list value does not survive discovery.
function(vantor_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT VANTOR_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  vantor_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    VANTOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(_props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  list(APPEND _props ${T_PROPERTIES})
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()

# vantor_add_realtime_test(NAME name SOURCES ... LIBS ... [PROPERTIES ...])
# A test program of real-time tests: it links the real-time test kit (which
# replaces the program's operator new and delete) and is labelled "realtime".
function(vantor_add_realtime_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  vantor_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS} testing::realtime LABELS realtime
    PROPERTIES ${T_PROPERTIES})
endfunction()
