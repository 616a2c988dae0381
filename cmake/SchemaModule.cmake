# vantor_schema_module(TARGET name MODULE key SCHEMA_DIRS dir...
#                      [HANDWRITTEN_SOURCES file...] [LIBS lib...]
#                      [SIDE engine|peer] [NAMESPACE ns])
#
# One library of a model module: the C++ that the model code generator
# writes from the schema data (into the build tree, at build time) and the
# module's hand-written classes. SCHEMA_DIRS are read together, so that the
# module's references into other modules resolve; the generated headers are
# included as "<module key>/<Name>.h". A schema fault stops the build with
# "path:line: message".
#
# SIDE peer builds the user interface's side of the same module for the
# stand-in peer (tools/schema-gen/FORMAT.md): in namespace ns::<the module's
# namespace>, its headers included as "<ns with / for ::>/<module key>/...";
# the peer sides of the modules it uses take the same NAMESPACE.
#
# vantor_schema_facts(OUTPUT file MODULE key SCHEMA_DIRS dir...)
#
# A header with the schema's own statement of a module's enumerations and
# classes, for tests that hold the generated code against the schema; add
# the file to a test's SOURCES.

find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)

set(VANTOR_SCHEMAGEN ${CMAKE_CURRENT_LIST_DIR}/../tools/schema-gen/schemagen.py)
cmake_path(NORMAL_PATH VANTOR_SCHEMAGEN)
file(GLOB_RECURSE VANTOR_SCHEMAGEN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../tools/schema-gen/schema/*.py)
set(VANTOR_GENERATED_ROOT ${CMAKE_BINARY_DIR}/generated)
set(VANTOR_SCHEMA_UNITY_BATCH 16 CACHE STRING
  "Generated model sources compiled together per translation unit (0: each on its own)")

function(_vantor_schema_files out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.schema)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(vantor_schema_module)
  cmake_parse_arguments(S "" "TARGET;MODULE;SIDE;NAMESPACE" "SCHEMA_DIRS;HANDWRITTEN_SOURCES;LIBS" ${ARGN})
  if(NOT S_TARGET OR NOT S_MODULE OR NOT S_SCHEMA_DIRS)
    message(FATAL_ERROR "vantor_schema_module needs TARGET, MODULE and SCHEMA_DIRS")
  endif()
  set(side_args)
  set(side_comment)
  if(S_SIDE STREQUAL "peer")
    if(NOT S_NAMESPACE)
      message(FATAL_ERROR "vantor_schema_module(${S_TARGET}): SIDE peer needs NAMESPACE")
    endif()
    if(S_HANDWRITTEN_SOURCES)
      message(FATAL_ERROR "vantor_schema_module(${S_TARGET}): the peer side has no hand-written classes")
    endif()
    set(side_args --peer ${S_NAMESPACE})
    set(side_comment " (peer side, ${S_NAMESPACE})")
  elseif(S_SIDE AND NOT S_SIDE STREQUAL "engine")
    message(FATAL_ERROR "vantor_schema_module(${S_TARGET}): SIDE is engine or peer, not ${S_SIDE}")
  elseif(S_NAMESPACE)
    message(FATAL_ERROR "vantor_schema_module(${S_TARGET}): NAMESPACE belongs to SIDE peer")
  endif()
  _vantor_schema_files(schema_files ${S_SCHEMA_DIRS})
  # The file list follows the schema: a class added or removed reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema_files})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} ${VANTOR_SCHEMAGEN} outputs --module ${S_MODULE} ${side_args} ${S_SCHEMA_DIRS}
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "Listing the generated files of ${S_MODULE} failed:\n${listing_errors}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  if(NOT listed)
    message(FATAL_ERROR "No module ${S_MODULE} among the schema files of ${S_SCHEMA_DIRS}")
  endif()
  set(generated)
  set(generated_sources)
  foreach(f IN LISTS listed)
    list(APPEND generated ${VANTOR_GENERATED_ROOT}/${f})
    if(f MATCHES "\\.cpp$")
      list(APPEND generated_sources ${VANTOR_GENERATED_ROOT}/${f})
    endif()
  endforeach()
  # A class that became hand-written, or left the schema, leaves its old
  # files behind in an existing build tree, where a stale include would still
  # find them: clear the module's folders of every file not listed.
  set(folders)
  foreach(f IN LISTS generated)
    cmake_path(GET f PARENT_PATH folder)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GLOB present LIST_DIRECTORIES false ${folder}/*)
    list(REMOVE_ITEM present ${generated})
    if(present)
      file(REMOVE ${present})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} ${VANTOR_SCHEMAGEN} generate --module ${S_MODULE}
            --out ${VANTOR_GENERATED_ROOT} ${side_args} ${S_SCHEMA_DIRS}
    DEPENDS ${schema_files} ${VANTOR_SCHEMAGEN} ${VANTOR_SCHEMAGEN_SOURCES}
    COMMENT "Generating the model module ${S_MODULE}${side_comment}"
    VERBATIM)
  add_library(${S_TARGET} ${generated_sources} ${S_HANDWRITTEN_SOURCES})
  # The generated sources share most of their headers: compiled in batches
  # of VANTOR_SCHEMA_UNITY_BATCH (0: one at a time) they take a fraction of
  # the time. Hand-written sources stay on their own.
  if(VANTOR_SCHEMA_UNITY_BATCH GREATER 0)
    set_target_properties(${S_TARGET} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTOR_SCHEMA_UNITY_BATCH})
    if(S_HANDWRITTEN_SOURCES)
      set_source_files_properties(${S_HANDWRITTEN_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  target_include_directories(${S_TARGET} PUBLIC ${PROJECT_SOURCE_DIR} ${VANTOR_GENERATED_ROOT})
  target_link_libraries(${S_TARGET} PUBLIC ${S_LIBS})
  vantor_warnings(${S_TARGET})
endfunction()

function(vantor_schema_facts)
  cmake_parse_arguments(S "" "OUTPUT;MODULE" "SCHEMA_DIRS" ${ARGN})
  _vantor_schema_files(schema_files ${S_SCHEMA_DIRS})
  add_custom_command(
    OUTPUT ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} ${VANTOR_SCHEMAGEN} facts --module ${S_MODULE} --out ${S_OUTPUT}
            ${S_SCHEMA_DIRS}
    DEPENDS ${schema_files} ${VANTOR_SCHEMAGEN} ${VANTOR_SCHEMAGEN_SOURCES}
    COMMENT "Writing the schema facts of ${S_MODULE}"
    VERBATIM)
endfunction()
