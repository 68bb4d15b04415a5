# Thin archives: a library names its objects instead of holding a second
# copy of them.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_CREATE ${CMAKE_CXX_ARCHIVE_CREATE})
set(CMAKE_C_ARCHIVE_APPEND ${CMAKE_CXX_ARCHIVE_APPEND})

# Project-wide compile flags, applied to our own targets only.
add_library(dv_flags INTERFACE)
target_compile_options(dv_flags INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wmissing-declarations
  -Wformat=2 $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond> $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op>)
# Bounds and precondition checks of the standard library in debug builds.
target_compile_definitions(dv_flags INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(DV_WERROR)
  target_compile_options(dv_flags INTERFACE -Werror)
endif()
# g++ 12 at -O2 and above reports -Wrestrict, -Wstringop-overflow,
# -Wstringop-overread, -Warray-bounds and -Wmaybe-uninitialized inside libstdc++'s strings and optionals (known
# false positives of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(dv_flags INTERFACE -Wno-restrict "$<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-array-bounds;-Wno-maybe-uninitialized>")
endif()
option(DV_TSAN "Build with ThreadSanitizer (not with DV_SANITIZE)" OFF)
if(DV_SANITIZE AND DV_TSAN)
  message(FATAL_ERROR "DV_SANITIZE and DV_TSAN cannot be combined")
endif()
if(DV_TSAN)
  # Asio uses atomic_thread_fence, which ThreadSanitizer cannot see (a warning of g++ 12).
  target_compile_options(dv_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(dv_flags INTERFACE -fsanitize=thread)
endif()
if(DV_SANITIZE)
  # g++'s AddressSanitizer registers every UBSan check record as a global of
  # its own, in every unit that instantiates the inline code, so the records
  # of the null and alignment checks (four fifths of them, one per member
  # access) were 5.2 of the test build's 14 GB and most of a test program's
  # start. A null dereference still stops under ASan; clang's fuzz build
  # keeps both checks on the parsers.
  target_compile_options(dv_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    $<$<CXX_COMPILER_ID:GNU>:-fno-sanitize=null,alignment>)
  target_link_options(dv_flags INTERFACE -fsanitize=address,undefined)
endif()
# lld links a sanitized test program in about a third of GNU ld's CPU time,
# a fifth of its system time and a quarter of its wall time. Every build but
# the optimised one, whose programs are the ones shipped, links with it.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  # Compressed debug sections: a third of the test build's disk, no CPU seen.
  target_compile_options(dv_flags INTERFACE -gz)
  target_link_options(dv_flags INTERFACE -gz)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld DV_HAVE_LLD)
  if(DV_HAVE_LLD)
    target_link_options(dv_flags INTERFACE -fuse-ld=lld)
  endif()
endif()
target_include_directories(dv_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)
# Every file is compiled with -pthread (it defines _REENTRANT, which the
# precompiled headers must agree on).
target_compile_options(dv_flags INTERFACE -pthread)
target_link_libraries(dv_flags INTERFACE Threads::Threads)

# Precompiled headers. GCC refuses a header compiled with -fPIC in a file
# compiled with -fPIE, so libraries and tests each have a host target whose
# headers the others reuse.
option(DV_PCH "Precompile the headers most files include" ON)
set(dv_pch_common <algorithm> <cstdint> <functional> <map> <memory> <mutex> <optional> <string>
    <string_view> <unordered_map> <utility> <variant> <vector> <core/json/value.h>)
if(DV_PCH)
  add_library(dv_pch_library STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/host.cpp)
  target_link_libraries(dv_pch_library PRIVATE dv_flags nlohmann_json::nlohmann_json)
  target_precompile_headers(dv_pch_library PRIVATE ${dv_pch_common})
  add_executable(dv_pch_test ${PROJECT_SOURCE_DIR}/cmake/pch/test_host.cpp)
  target_link_libraries(dv_pch_test PRIVATE dv_flags nlohmann_json::nlohmann_json GTest::gmock GTest::gtest)
  target_precompile_headers(dv_pch_test PRIVATE ${dv_pch_common} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# Adds every folder below ROOT that has a CMakeLists.txt (sorted, so builds are
# repeatable), with EXCLUDE_FROM_ALL if given. Module CMakeLists never call
# add_subdirectory themselves.
function(dv_add_module_folders root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    if(l MATCHES "node_modules")
      continue()
    endif()
    get_filename_component(dir ${l} DIRECTORY)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_BINARY_DIR}/${dir} ${ARGN})
  endforeach()
endfunction()

# Unity builds: a target's sources compile up to DV_UNITY_BATCH at a time as
# one translation unit, since every unit pays the same large fixed cost
# (loading the precompiled headers and instantiating their pending templates
# again, about 3 CPU-seconds for a library's unit and 6 for a test's).
# cmake/unity_plan.py groups them so that no two sources of a unit define the
# same file-local name: a clash is mostly a compile error, but two overloads of
# one helper compile and call the wrong one. The batch files include the
# sources by paths relative to themselves, so that two checkouts still share
# one ccache (CMake's own unity files use absolute paths). A source that must
# stay alone for another reason: SKIP_UNITY_BUILD_INCLUSION, set in its
# CMakeLists before the target.
# Only the ThreadSanitizer build batches by default; CI batches the others
# too (scripts/test). Day to day they are compiled file by file, where a cache
# hit per source pays more than batches.
if(DV_TSAN)
  set(dv_unity_default 8)
else()
  set(dv_unity_default 1)
endif()
set(DV_UNITY_BATCH ${dv_unity_default} CACHE STRING "Sources per translation unit (1: each source alone)")
if(DV_UNITY_BATCH GREATER 1)
  # The system's python before a version manager's shim, which costs a
  # fraction of a second per call.
  find_program(DV_PYTHON python3 HINTS /usr/bin)
  if(NOT DV_PYTHON)
    message(STATUS "No python3: each source compiles alone")
  endif()
endif()
function(dv_unity_sources out target)
  if(DV_UNITY_BATCH LESS_EQUAL 1 OR NOT DV_PYTHON)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(units)
  set(batchable)
  foreach(s IN LISTS ARGN)
    get_filename_component(abs ${s} ABSOLUTE)
    get_source_file_property(alone ${abs} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${abs} GENERATED)
    if(NOT abs MATCHES "\\.cpp$" OR alone OR generated)
      list(APPEND units ${s})
    else()
      list(APPEND batchable ${abs})
    endif()
  endforeach()
  if(NOT batchable)
    set(${out} ${units} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${DV_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/unity_plan.py ${DV_UNITY_BATCH} ${batchable}
                  OUTPUT_VARIABLE plan COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" plan "${plan}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(k 0)
  foreach(line IN LISTS plan)
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "|" ";" members "${line}")
    list(LENGTH members n)
    # A batch of one is the source itself.
    if(n EQUAL 1)
      list(APPEND units ${members})
      continue()
    endif()
    set(batch)
    foreach(m IN LISTS members)
      file(RELATIVE_PATH rel ${dir} ${m})
      string(APPEND batch "#include \"${rel}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${dir}/${target}_unity_${k}.cpp CONTENT "${batch}" @ONLY)
    # g++ takes the included sources for headers and warns that their types
    # use the anonymous namespace, which only matters in a header.
    set_source_files_properties(${dir}/${target}_unity_${k}.cpp PROPERTIES
      COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    list(APPEND units ${dir}/${target}_unity_${k}.cpp)
    math(EXPR k "${k} + 1")
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# dv_library(NAME SOURCES ... DEPS ...): a static library of the core.
function(dv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  dv_unity_sources(units ${name} ${A_SOURCES})
  add_library(${name} STATIC ${units})
  target_link_libraries(${name} PUBLIC dv_flags ${A_DEPS})
  if(DV_PCH)
    target_precompile_headers(${name} REUSE_FROM dv_pch_library)
  endif()
endfunction()

# dv_test(NAME SOURCES ... DEPS ... LABELS ... [TIMEOUT s] [SHARDS n]
# [ALONE Suite.Case ...]): one GoogleTest binary, run by CTest as a few
# processes rather than one per case: a sanitized program spends up to two
# CPU-seconds starting (its UBSan check records and ASan redzones), which
# over a thousand cases was most of a two-core test run. The cases are split
# by GoogleTest's sharding into NAME/0 .. NAME/n-1 (NAME alone for one
# shard); each ALONE case is an entry NAME/Suite.Case of its own, so that a
# case of minutes does not hold back the cases sharing its process. TIMEOUT
# is each entry's. The entries' output names every case, and a failing
# one at the end.
function(dv_test name)
  cmake_parse_arguments(A "" "TIMEOUT;SHARDS" "SOURCES;DEPS;LABELS;ALONE" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  dv_unity_sources(units ${name} ${A_SOURCES})
  add_executable(${name} ${units})
  target_link_libraries(${name} PRIVATE dv_flags ${A_DEPS} GTest::gmock GTest::gtest_main)
  if(DV_PCH)
    target_precompile_headers(${name} REUSE_FROM dv_pch_test)
  endif()
  # A sanitized test program linked as a position-dependent executable has
  # no load-time relocations: about 30% smaller, linked faster, started with
  # half the page faults. The shipped program stays position-independent.
  if(DV_SANITIZE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  set(entries)
  foreach(c IN LISTS A_ALONE)
    add_test(NAME ${name}/${c} COMMAND ${name} --gtest_filter=${c})
    list(APPEND entries ${name}/${c})
  endforeach()
  set(rest)
  if(A_ALONE)
    list(JOIN A_ALONE ":" rest)
    set(rest --gtest_filter=-${rest})
  endif()
  if(A_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name} ${rest})
    list(APPEND entries ${name})
  else()
    math(EXPR last "${A_SHARDS} - 1")
    foreach(k RANGE ${last})
      add_test(NAME ${name}/${k} COMMAND ${name} ${rest})
      set_tests_properties(${name}/${k} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${k}")
      list(APPEND entries ${name}/${k})
    endforeach()
  endif()
  # A fresh checkout's ctest has no timings yet and starts the highest COST
  # first: the entries allowed longest (a soak of several minutes) then do
  # not end a run alone. SSH tests share the test sshd's /tmp and its
  # start-up limit: one at a time, while other tests run beside them. An
  # entry that selects no case (a renamed ALONE case, more shards than
  # cases) fails rather than passing empty.
  foreach(t IN LISTS entries)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "DV_SOURCE_DIR=${PROJECT_SOURCE_DIR};DV_BINARY_DIR=${PROJECT_BINARY_DIR}")
    set_tests_properties(${t} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} COST ${A_TIMEOUT}
      FAIL_REGULAR_EXPRESSION "Running 0 tests from")
    if("ssh" IN_LIST A_LABELS)
      set_tests_properties(${t} PROPERTIES RESOURCE_LOCK sshd)
    endif()
  endforeach()
  add_dependencies(dv_all_tests ${name})
endfunction()

# dv_fuzzer(NAME DEPS ...): the target NAME_fuzz.cpp beside the calling
# CMakeLists. With the fuzz preset (clang) it is the libFuzzer binary
# dv_fuzz_NAME; in every other build its corpus (corpus/NAME) is replayed as
# the unit test dv_fuzz_NAME_replay, so every input the fuzzer kept stays checked.
function(dv_fuzzer name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  if(DV_FUZZ)
    set(target dv_fuzz_${name})
    add_executable(${target} ${name}_fuzz.cpp)
    target_link_libraries(${target} PRIVATE dv_flags ${A_DEPS})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    set(target dv_fuzz_${name}_replay)
    dv_test(${target}
      SOURCES ${name}_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus_replay.cpp
      DEPS ${A_DEPS} dv_test_support
      LABELS unit)
    target_compile_definitions(${target} PRIVATE DV_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# dv_bench(NAME SOURCES ... DEPS ...): a Google Benchmark binary.
function(dv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE dv_flags ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  add_dependencies(dv_benchmarks ${name})
endfunction()

add_custom_target(dv_all_tests)
add_custom_target(dv_benchmarks)
