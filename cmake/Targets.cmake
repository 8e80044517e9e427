# One target a folder. Sources are the folder's .cpp files, sub-folders included; headers sit beside them.
#
#   tolvo_library(NAME core/base DEPS ... [PRIVATE_DEPS ...])
#   tolvo_tests(LABEL base DEPS ... [SHARDS n]) in tests/<folder>: one executable of the folder's .cpp files
#   tolvo_bench(NAME drawing DEPS ...)        in bench/<folder>

function(tolvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY TOLVO_LIBRARY_TARGETS ${name})
endfunction()

function(tolvo_tests label)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS;RESOURCE_LOCK" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target test_${label})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE TOLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               TOLVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(command ${target} --gtest_brief=1)
  if(TOLVO_SANITIZE MATCHES address)
    set(command ${CMAKE_SOURCE_DIR}/scripts/rerun-if-leak-checker-crashed $<TARGET_FILE:${target}> --gtest_brief=1)
  endif()
  # One ctest entry a test binary keeps start-up cheap; gtest's own filter selects cases inside it. A long suite whose
  # cases share nothing (each in its own scratch folder) runs as SHARDS entries side by side, gtest's sharding
  # giving each a share of the cases. Suites that share a resource of the test session (RESOURCE_LOCK) never run
  # side by side.
  if(NOT ARG_SHARDS)
    add_test(NAME ${label} COMMAND ${command})
    set_tests_properties(${label} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${label} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${label}_${shard} COMMAND ${command})
    set(environment ${ARG_ENVIRONMENT} GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
    set_tests_properties(${label}_${shard} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
    if(ARG_RESOURCE_LOCK)
      set_tests_properties(${label}_${shard} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
  endforeach()
endfunction()

function(tolvo_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(bench_${name} ${sources})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} tolvo_bench_support)
  target_compile_definitions(bench_${name} PRIVATE TOLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # scripts/bench runs every bench_* at the top of the build tree.
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

#   tolvo_fuzz(NAME archive DEPS ...)          in fuzz/<folder>: one libFuzzer target of the folder's .cpp files
function(tolvo_fuzz name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(fuzz_${name} ${sources})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # scripts/fuzz runs every fuzz_* of this folder over fuzz/<name>/corpus.
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
