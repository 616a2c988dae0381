# Applies VANTOR_SANITIZE to every target built after this point:
# "address,undefined", "thread" or "realtime" (RealtimeSanitizer, clang 20 or
# later: scripts/test.sh selects clang++-22 for it).
if(VANTOR_SANITIZE)
  if(VANTOR_SANITIZE STREQUAL "thread")
    set(_vantor_san -fsanitize=thread)
  elseif(VANTOR_SANITIZE STREQUAL "realtime")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
      message(FATAL_ERROR "VANTOR_SANITIZE=realtime needs clang 20 or later (CMAKE_CXX_COMPILER=clang++-22)")
    endif()
    set(_vantor_san -fsanitize=realtime)
  else()
    # The dynamic-type (vptr) checks and the relocations of the checks' static
    # data made most of each statically linked test program, up to half a
    # gigabyte apiece: the programs link at a fixed address and leave vptr out
    # (a wrong downcast still shows as the bad access it leads to).
    set(_vantor_san -fsanitize=${VANTOR_SANITIZE} -fno-sanitize-recover=undefined -fno-sanitize=vptr)
    if(NOT VANTOR_FUZZ)
      # The null and alignment checks of every access shared a static record
      # each that made three fifths of a test program's data and code: a null
      # access still ends in AddressSanitizer's report, and x86-64 loads
      # unaligned data. The fuzz targets keep both.
      list(APPEND _vantor_san -fno-sanitize=null,alignment)
    endif()
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
  # Line tables are all a sanitizer's report needs; full debug information
  # made each statically linked test program several hundred megabytes.
  # They are stored compressed (the symbolizers read them so), which takes a
  # quarter to two fifths off each test program: the three configurations'
  # trees together had outgrown CI's disk.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_vantor_debug -gline-tables-only)
  else()
    set(_vantor_debug -g1)
  endif()
  # -O1: the sanitizers' own advice for their runs, and a third less time
  # in the optimiser for every translation unit (a test file's expanded
  # assertions above all) than RelWithDebInfo's -O2, in three trees.
  add_compile_options(${_vantor_san} -O1 -fno-omit-frame-pointer ${_vantor_debug} -gz=zlib)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The test programs' own sources (vantor_add_test and its precompiled
    # header) at -Og: their expanded assertions are the largest share of a
    # sanitizer tree's compile time, and -Og takes about three tenths off
    # each test file while keeping the flow warnings (-Wmaybe-uninitialized)
    # that -O0 loses. The code under test stays at -O1. Clang's -Og is its -O1.
    set(VANTOR_TEST_COMPILE_OPTIONS -Og)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's bounds warnings follow the optimiser's paths, and over the
    # sanitizers' instrumentation at -O1 they name standard-library string
    # copies that are in bounds (a moved short string, a temporary built
    # with +). AddressSanitizer checks every access of these runs at run
    # time; the builds without sanitizers keep the warnings.
    add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  add_link_options(${_vantor_san} -gz=zlib)
  # lld links the statically linked test programs in a fraction of the time
  # the default linker takes (Debian lld).
  find_program(VANTOR_LLD ld.lld)
  if(VANTOR_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
