# Warnings for our own targets; call vantor_warnings(target) on each. They are
# errors unless VANTOR_WERROR is OFF.
option(VANTOR_WERROR "Treat warnings as errors in our own targets" ON)

function(vantor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(VANTOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# clang's compile-time effect analysis of the audio path: in a source built
# with it, a function under the non-blocking mark (base/core/system/Realtime.h)
# may call only functions that are marked or that clang proves non-blocking
# from their inline definitions, and may not allocate, throw or catch, or
# touch a function-local static or a thread-local. A flag on the existing
# targets of a clang (20 or later) tree, an error with VANTOR_WERROR; GCC has
# no such analysis and builds without it.
set(VANTOR_FUNCTION_EFFECTS_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 20)
  set(VANTOR_FUNCTION_EFFECTS_OPTIONS -Wfunction-effects)
  if(VANTOR_WERROR)
    list(APPEND VANTOR_FUNCTION_EFFECTS_OPTIONS -Werror=function-effects)
  endif()
endif()

# vantor_function_effects(TARGET target [SOURCES file ...])
# Without SOURCES: every source of target (a library that is all audio path).
# With SOURCES: those sources of target alone (the audio-path part of a
# library that also holds model-thread code); relative paths are taken from
# the calling folder.
function(vantor_function_effects)
  cmake_parse_arguments(F "" "TARGET" "SOURCES" ${ARGN})
  if(NOT F_TARGET)
    message(FATAL_ERROR "vantor_function_effects: TARGET is required")
  endif()
  if(NOT VANTOR_FUNCTION_EFFECTS_OPTIONS)
    return()
  endif()
  if(F_SOURCES)
    set_property(SOURCE ${F_SOURCES} TARGET_DIRECTORY ${F_TARGET}
      APPEND PROPERTY COMPILE_OPTIONS ${VANTOR_FUNCTION_EFFECTS_OPTIONS})
  else()
    target_compile_options(${F_TARGET} PRIVATE ${VANTOR_FUNCTION_EFFECTS_OPTIONS})
  endif()
endfunction()
