# Shared helpers for every folder of the tree.

set(VFX_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(VFX_LSAN_SUPP ${VFX_ROOT}/scripts/lsan.supp)

# Environment every test runs with: leak reports from Mesa and Xlib are suppressed by
# name rather than by switching leak detection off.
set(VFX_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${VFX_LSAN_SUPP}:print_suppressions=0")

# vfx_add_test(NAME SOURCES src... LIBS lib... [GUI] [LABELS l...] [TIMEOUT s])
# One ctest per GoogleTest binary. GUI tests need the X display that scripts/check starts;
# they fail, never skip, without one.
function(vfx_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(env ${VFX_TEST_ENV} "VFX_SOURCE_DIR=${VFX_ROOT}")
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
                       LABELS "${labels}")
endfunction()

# vfx_add_fuzz(NAME SOURCES src... LIBS lib...)
# A libFuzzer target; ctest runs it once over its committed seed corpus in fuzz/corpus/NAME.
function(vfx_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${VFX_ROOT}/fuzz/corpus/${name})
  add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 -rss_limit_mb=2048 ${corpus})
  set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "${VFX_TEST_ENV}" TIMEOUT 300
                       LABELS fuzz)
endfunction()

# vfx_add_bench(NAME SOURCES src... LIBS lib...): built, never run by ctest.
function(vfx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# vfx_add_library(NAME LIBS lib...): a static library of every .cpp in the calling folder,
# which is also its include directory; the folder's tests/*.cpp become the test binary NAME_tests.
function(vfx_add_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  if(VFX_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      vfx_add_test(${name}_tests SOURCES ${tests} LIBS ${name})
    endif()
  endif()
endfunction()
