# The sanitizer runs of CI (scripts/test.sh), and the runs each test belongs
# to. Every test is in the AddressSanitizer run; a test whose code runs on one
# thread alone leaves the ThreadSanitizer run, and one that runs no code under
# the non-blocking mark (user interface, launcher, codecs, tools) leaves the
# RealtimeSanitizer run. A tree configured for one of them builds and
# registers only its tests; a tree without sanitizers builds them all.
set(VANTOR_SANITIZER_RUNS address thread realtime)
if(VANTOR_SANITIZE STREQUAL "thread")
  set(VANTOR_SANITIZER_RUN thread)
elseif(VANTOR_SANITIZE STREQUAL "realtime")
  set(VANTOR_SANITIZER_RUN realtime)
elseif(VANTOR_SANITIZE)
  set(VANTOR_SANITIZER_RUN address)
else()
  set(VANTOR_SANITIZER_RUN "")
endif()

# vantor_in_sanitizer_run(out [run ...])
# Sets out to TRUE when this tree's run is one of the runs named (none named:
# all three), or when the tree has no sanitizer.
function(vantor_in_sanitizer_run out)
  set(runs ${ARGN})
  if(NOT runs)
    set(runs ${VANTOR_SANITIZER_RUNS})
  endif()
  foreach(run IN LISTS runs)
    if(NOT run IN_LIST VANTOR_SANITIZER_RUNS)
      message(FATAL_ERROR "Unknown sanitizer run '${run}': one of ${VANTOR_SANITIZER_RUNS}")
    endif()
  endforeach()
  if(NOT address IN_LIST runs)
    message(FATAL_ERROR "Every test is in the address run: SANITIZERS ${runs}")
  endif()
  if(NOT VANTOR_SANITIZER_RUN OR VANTOR_SANITIZER_RUN IN_LIST runs)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# vantor_add_command_test(NAME name [SANITIZERS run ...] [FIXTURES_SETUP fixture] COMMAND ...)
# A CTest test of a command (a script, a tool's run), registered only in the
# sanitizer runs it belongs to (default: all three); with FIXTURES_SETUP it
# makes that fixture (give it the runs of the tests that require it).
function(vantor_add_command_test)
  cmake_parse_arguments(T "" "NAME;FIXTURES_SETUP" "SANITIZERS;COMMAND" ${ARGN})
  vantor_in_sanitizer_run(wanted ${T_SANITIZERS})
  if(NOT VANTOR_BUILD_TESTS OR NOT wanted)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(T_FIXTURES_SETUP)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_SETUP ${T_FIXTURES_SETUP})
  endif()
endfunction()

# vantor_add_test(NAME name SOURCES ... LIBS ... [SANITIZERS run ...] [LABELS ...] [LOCKS ...]
#                 [PROPERTIES name value ...] [RUNNER command])
# One GoogleTest executable, its cases registered with CTest one by one;
# with RUNNER, the whole program is one CTest test run as `command program`
# (e.g. testing/link/run-in-netns.sh, so that all its cases share one
# network namespace), skipped when the runner exits 77;
# SANITIZERS are the sanitizer runs it belongs to (address, thread, realtime;
# default: all three): in a tree of another run the program is defined but
# left out of the build and of CTest.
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
  cmake_parse_arguments(T "" "NAME;RUNNER" "SOURCES;LIBS;SANITIZERS;LABELS;LOCKS;PROPERTIES" ${ARGN})
  if(NOT VANTOR_BUILD_TESTS)
    return()
  endif()
  vantor_in_sanitizer_run(wanted ${T_SANITIZERS})
  if(wanted)
    add_executable(${T_NAME} ${T_SOURCES})
  else()
    # Defined, so that what its folder sets on it still applies, but not built.
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  vantor_warnings(${T_NAME})
  target_precompile_headers(${T_NAME} REUSE_FROM vantor_test_pch)
  target_compile_options(${T_NAME} PRIVATE ${VANTOR_TEST_COMPILE_OPTIONS})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    VANTOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(_props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  list(APPEND _props ${T_PROPERTIES})
  if(NOT wanted)
    return()
  endif()
  if(T_RUNNER)
    add_test(NAME ${T_NAME} COMMAND ${T_RUNNER} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES ${_props} SKIP_RETURN_CODE 77)
    if(T_LOCKS)
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
    return()
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  if(T_LOCKS)
    # Included after the discovered cases, whose names it then knows.
    set(_locks "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_locks.cmake")
    file(GENERATE OUTPUT "${_locks}" CONTENT
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_LOCKS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_locks}")
  endif()
endfunction()

# vantor_add_realtime_test(NAME name SOURCES ... LIBS ... [SANITIZERS ...] [LOCKS ...] [PROPERTIES ...])
# A test program of real-time tests: it links the real-time test kit (which
# replaces the program's operator new and delete) and is labelled "realtime".
function(vantor_add_realtime_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;SANITIZERS;LOCKS;PROPERTIES" ${ARGN})
  vantor_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS} testing::realtime LABELS realtime
    SANITIZERS ${T_SANITIZERS} LOCKS ${T_LOCKS} PROPERTIES ${T_PROPERTIES})
endfunction()

# A test program over the JIT's fixtures (tresk/jit/tests): their cache
# entries (JitFixtures.cpp, which needs tresk_test_model_support among the
# program's LIBS) compiled in, the fixture IR built first, and the
# assertion hook among the program's exports, where compiled code finds it
# as in the engine program. Nothing for a target this configuration lacks.
function(vantor_use_jit_fixtures target)
  if(NOT TARGET ${target})
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tresk/jit/tests/JitFixtures.cpp)
  add_dependencies(${target} tresk_jit_fixtures)
  target_compile_definitions(${target} PRIVATE VANTOR_JIT_FIXTURES="${PROJECT_BINARY_DIR}/tresk/jit/tests"
    VANTOR_JIT_SOURCES="${PROJECT_SOURCE_DIR}/tresk/jit/tests")
  target_link_options(${target} PRIVATE -Wl,--undefined=__tresk_assertion_failed
    -Wl,--export-dynamic-symbol=__tresk_assertion_failed)
endfunction()
