# vantor_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [LOCKS ...] [PROPERTIES name value ...])
# One GoogleTest executable, its cases registered with CTest one by one;
# PROPERTIES are further CTest properties of every case (e.g. FIXTURES_REQUIRED);
# each value must be a single item: a list value does not survive discovery.
# LOCKS are the resource locks every case holds (set after discovery, so a
# case can hold several).
#
# Every test that opens JACK clients holds VANTOR_JACK_CLIENTS_LOCK: libjack
# names a client's notification socket after the client and the user alone
# (/dev/shm/jack_<client>_<uid>_0), so two same-named clients opening at once
# on two servers can take each other's socket, and one never hears its server
# again (not even its shutdown).
set(VANTOR_JACK_CLIENTS_LOCK vantor-jack-clients)

function(vantor_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;LOCKS;PROPERTIES" ${ARGN})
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
  if(T_LOCKS)
    # Included after the discovered cases, whose names it then knows.
    set(_locks "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_locks.cmake")
    file(GENERATE OUTPUT "${_locks}" CONTENT
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_LOCKS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_locks}")
  endif()
endfunction()

# vantor_add_realtime_test(NAME name SOURCES ... LIBS ... [LOCKS ...] [PROPERTIES ...])
# A test program of real-time tests: it links the real-time test kit (which
# replaces the program's operator new and delete) and is labelled "realtime".
function(vantor_add_realtime_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LOCKS;PROPERTIES" ${ARGN})
  vantor_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS} testing::realtime LABELS realtime
    LOCKS ${T_LOCKS} PROPERTIES ${T_PROPERTIES})
endfunction()
