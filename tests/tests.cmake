# Test targets. Every folder of tests/ is globbed, so a new test file needs no
# edit here:
#   tests/unit/*.cpp   one GoogleTest binary, no window
#   tests/gl/*.cpp     one GoogleTest binary, each test under its own Xvfb (scripts/xvfb), one at a time
#   tests/net/*.cpp    one GoogleTest binary, each test inside scripts/isolated
#   tests/net/client/  the same with the real client, under Xvfb, one at a time
#   tests/fuzz/*.cpp   one libFuzzer target per file (clang), run briefly by ctest,
#                      and over its corpus in tests/fuzz/corpus/<name>/
#   tests/bench/*.cpp  one benchmark binary per file, never run by ctest
#   tests/support/     shared harness code (client driver, screenshots, scripted peer)
find_package(GTest REQUIRED)
include(GoogleTest)

set(CQ_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)
set(CQ_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "CQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "CQ_BINARY_DIR=${CMAKE_BINARY_DIR}")

# LeakSanitizer (clang 14) records each thread's dynamic TLS blocks with a
# guess at their bounds that is wrong about once in 256 blocks; its tracer
# then crashes at exit and a test that passed fails. The software GL driver,
# opened late, keeps its TLS outside the static TLS that the sanitizer knows:
# loaded at start (preloaded into the processes of the tests that draw) its
# TLS is part of it and is never guessed at.
set(CQ_DRAWING_ENV "")
if(CQ_SANITIZE)
  find_file(CQ_SOFTWARE_GL_DRIVER swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib64/dri /usr/lib/dri NO_DEFAULT_PATH)
  if(CQ_SOFTWARE_GL_DRIVER)
    set(CQ_DRAWING_ENV "LD_PRELOAD=${CQ_SOFTWARE_GL_DRIVER}")
  endif()
endif()

file(GLOB CQ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
if(CQ_SUPPORT_SOURCES)
  add_library(cqtestsupport STATIC ${CQ_SUPPORT_SOURCES})
  find_package(X11 REQUIRED)
  target_link_libraries(cqtestsupport PUBLIC cqcore GTest::gtest X11::X11)
  target_include_directories(cqtestsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(cqtestsupport PUBLIC
    CQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CQ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(CQ_SUPPORT_LIB cqtestsupport)
endif()

function(cq_gtest_binary name glob wrapper lock)
  file(GLOB srcs CONFIGURE_DEPENDS ${glob})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE cqcore ${CQ_SUPPORT_LIB} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    CQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CQ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(wrapper)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${wrapper}")
  endif()
  set(env ${CQ_TEST_ENV})
  if(lock STREQUAL "xserver" AND CQ_DRAWING_ENV)
    list(APPEND env ${CQ_DRAWING_ENV})
  endif()
  set(props ENVIRONMENT "${env}" TIMEOUT 600)
  if(lock)
    list(APPEND props RESOURCE_LOCK ${lock})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()

cq_gtest_binary(unit_tests "${CMAKE_SOURCE_DIR}/tests/unit/*.cpp" "" "")
cq_gtest_binary(gl_tests "${CMAKE_SOURCE_DIR}/tests/gl/*.cpp"
  "${CQ_SCRIPTS}/isolated;${CQ_SCRIPTS}/xvfb" xserver)
cq_gtest_binary(net_tests "${CMAKE_SOURCE_DIR}/tests/net/*.cpp" "${CQ_SCRIPTS}/isolated" "")
# The network tests that drive the real client need a display: each gets an
# Xvfb of its own and, like the GL tests, runs one at a time.
cq_gtest_binary(net_client_tests "${CMAKE_SOURCE_DIR}/tests/net/client/*.cpp"
  "${CQ_SCRIPTS}/isolated;${CQ_SCRIPTS}/xvfb" xserver)

# Fuzz targets: libFuzzer under clang; each runs a short campaign in ctest.
file(GLOB CQ_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CQ_FUZZ_SOURCES)
  # The fuzz targets link a copy of the modules built with coverage
  # instrumentation, so libFuzzer is guided by the parsers' branches and not
  # only by the target's own file.
  add_library(cqcore_fuzz STATIC ${CQ_SOURCES})
  target_compile_options(cqcore_fuzz PRIVATE -fsanitize=fuzzer-no-link)
  target_include_directories(cqcore_fuzz PUBLIC ${CQ_OUTSIDE_INCLUDES})
  target_link_libraries(cqcore_fuzz PUBLIC ${CQ_OUTSIDE_LIBRARIES})
  foreach(src ${CQ_FUZZ_SOURCES})
    get_filename_component(n ${src} NAME_WE)
    add_executable(fuzz_${n} ${src})
    target_compile_options(fuzz_${n} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${n} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${n} PRIVATE cqcore_fuzz)
    add_test(NAME fuzz.${n} COMMAND fuzz_${n} -runs=30000 -max_total_time=30 -rss_limit_mb=4096
      -seed=1 -close_fd_mask=3)
    set_tests_properties(fuzz.${n} PROPERTIES ENVIRONMENT "${CQ_TEST_ENV}" TIMEOUT 300)
    # Every input of the target's corpus in the tree (what earlier campaigns
    # found, merged by scripts/fuzz) runs once: a regression test.
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${n})
    if(IS_DIRECTORY ${corpus})
      add_test(NAME fuzz.${n}.corpus COMMAND fuzz_${n} -runs=0 -rss_limit_mb=4096 -close_fd_mask=3 ${corpus})
      set_tests_properties(fuzz.${n}.corpus PROPERTIES ENVIRONMENT "${CQ_TEST_ENV}" TIMEOUT 300)
    endif()
  endforeach()
endif()

# Benchmarks: built, never run by ctest.
file(GLOB CQ_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*.cpp)
if(CQ_BENCH_SOURCES)
  find_package(benchmark REQUIRED)
  foreach(src ${CQ_BENCH_SOURCES})
    get_filename_component(n ${src} NAME_WE)
    add_executable(bench_${n} ${src})
    target_link_libraries(bench_${n} PRIVATE cqcore ${CQ_SUPPORT_LIB} benchmark::benchmark)
    target_compile_definitions(bench_${n} PRIVATE
      CQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CQ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endforeach()
endif()
