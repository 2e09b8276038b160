# Helpers for every folder of the tree: libraries, programs, tests, fuzz targets, benchmarks.
#
#   vfx_add_library(NAME [LIBS lib...] [CORE_LIBS lib...] [TEST_PROPERTIES name value...])
#   vfx_add_program(NAME [SOURCES src...] [LIBS lib...] [CORE_LIBS lib...] [EFENCE]
#                   [TEST_PROPERTIES name value...])
#   vfx_add_test(NAME SOURCES src... [LIBS lib...] [GUI] [LABELS label...] [TIMEOUT seconds]
#                [PROPERTIES name value...])
#   vfx_case_properties(TEST_BINARY REGEX [RESOURCE_LOCK lock...] [TIMEOUT seconds])
#   vfx_add_fuzz(NAME SOURCES src... [LIBS lib...])     NAME ends in _fuzz
#   vfx_add_bench(NAME SOURCES src... [LIBS lib...])    NAME ends in _bench
#
# A library NAME is the .cpp files of its folder, public headers in include/, private ones
# beside the sources; NAME_internal adds the private ones (for its tests, fuzz targets and
# benchmarks), NAME_headers is the public headers alone (for code that uses its types but
# not its code). A folder core/ beside them is the part without GL or display, NAME_core,
# laid out the same way and linked by NAME; programs are built the same way (apps/<program>).
#
# Test files are <prefix>_<what>_test.cpp; those that need the X display end in _gui_test.cpp.
# Helpers of a folder's tests are <prefix>_<what>_test_util.cpp (in every test binary of the
# folder) or <prefix>_<what>_gui_test_util.cpp (in the GUI one), with headers of the same kind.
# Every GUI test process starts an X server of its own (testkit_gui.h), so GUI cases run in
# parallel like the others.

include(GoogleTest)

set(VFX_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(VFX_LSAN_SUPP ${VFX_ROOT}/scripts/lsan.supp)
# Every program lands here, so tests and scripts find them in one place.
set(VFX_BIN_DIR ${CMAKE_BINARY_DIR}/bin)

# Environment every test runs with: leak reports from Mesa and Xlib are suppressed by
# name rather than by switching leak detection off. __tls_get_addr is not intercepted: with
# libtiff and libjpeg loaded beside Mesa's driver, the leak check of clang 14's runtime walks a
# stale dynamic TLS block and crashes at exit. Stacks and static TLS stay roots, so a pointer
# held only in a dynamic TLS block would be reported as a leak, never hidden.
# In the ThreadSanitizer tree: each worker of a batch run has a descriptor table of its own,
# which the sanitizer does not model, so the accesses it would see through descriptors are not
# taken for races.
set(VFX_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${VFX_LSAN_SUPP}:print_suppressions=0"
    "TSAN_OPTIONS=ignore_interceptors_accesses=1")

# One ctest per test case (gtest_discover_tests), so a failure shows by name. GUI tests carry
# the label gui; each of their processes runs its own Xvfb (testkit::display()) and fails,
# never skips, when it cannot.
function(vfx_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The timeout only catches a hang. The sanitizers run the code three to ten times slower, and
  # a loaded machine stretches that again: a case that sweeps whole processes must not be
  # taken for a hung one there.
  if(VFX_SANITIZE OR VFX_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  # Cases are named <binary>.<suite>.<case>, unique across the tree.
  gtest_discover_tests(${name}
    TEST_PREFIX ${name}.
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Properties that may hold lists do not pass through gtest_discover_tests whole, so ctest
  # sets them on the discovered cases from a file of its own, read after the discovery's.
  set(labels ${T_LABELS})
  set(locks)
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  set(more "")
  set(rest ${T_PROPERTIES})
  while(rest)
    list(POP_FRONT rest key value)
    if(key STREQUAL "RESOURCE_LOCK")
      list(APPEND locks ${value})
    elseif(key STREQUAL "LABELS")
      list(APPEND labels ${value})
    else()
      string(APPEND more " ${key} \"${value}\"")
    endif()
  endwhile()
  set_property(GLOBAL PROPERTY VFX_LOCKS_${name} "${locks}")
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${VFX_TEST_ENV}\"\n"
       "    LABELS \"${labels}\" RESOURCE_LOCK \"${locks}\"${more})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# vfx_case_properties(TEST_BINARY REGEX [RESOURCE_LOCK lock...] [TIMEOUT seconds]): the cases
# of a test binary whose names (<binary>.<suite>.<case>) match REGEX also take these locks, so
# that only they, not the whole binary, wait for each other, and a time limit of their own (for
# cases whose work takes longer than the binary's limit allows on a busy machine; scaled for
# the sanitizers as vfx_add_test scales it).
function(vfx_case_properties binary regex)
  cmake_parse_arguments(C "" "TIMEOUT" "RESOURCE_LOCK" ${ARGN})
  if(NOT TARGET ${binary})
    return()
  endif()
  set(more "")
  if(C_RESOURCE_LOCK)
    get_property(locks GLOBAL PROPERTY VFX_LOCKS_${binary})
    list(APPEND locks ${C_RESOURCE_LOCK})
    string(APPEND more " RESOURCE_LOCK \"${locks}\"")
  endif()
  if(C_TIMEOUT)
    if(VFX_SANITIZE OR VFX_TSAN)
      math(EXPR C_TIMEOUT "${C_TIMEOUT} * 4")
    endif()
    string(APPEND more " TIMEOUT ${C_TIMEOUT}")
  endif()
  # A file for each call, read after the binary's own (vfx_add_test).
  get_property(n GLOBAL PROPERTY VFX_CASE_PROPERTIES_${binary})
  if(NOT n)
    set(n 0)
  endif()
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY VFX_CASE_PROPERTIES_${binary} ${n})
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${binary}_case_properties_${n}.cmake)
  file(WRITE ${props}
       "foreach(t IN LISTS ${binary}_TESTS)\n"
       "  if(t MATCHES [=[${regex}]=])\n"
       "    set_tests_properties(\${t} PROPERTIES${more})\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# The tests of a library or program in DIR: *_test.cpp into NAME_tests, *_gui_test.cpp into
# NAME_gui_tests, both with the private headers of TARGET and the folder's test helpers;
# further arguments are properties of every case.
function(vfx_add_tests_of name target dir)
  if(NOT VFX_BUILD_TESTS OR NOT IS_DIRECTORY ${dir})
    return()
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(plain)
  set(gui)
  set(util)
  set(gui_util)
  foreach(f ${all})
    if(f MATCHES "_gui_test_util\\.cpp$")
      list(APPEND gui_util ${f})
    elseif(f MATCHES "_test_util\\.cpp$")
      list(APPEND util ${f})
    elseif(f MATCHES "_gui_test\\.cpp$")
      list(APPEND gui ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND plain ${f})
    else()
      message(FATAL_ERROR "${f}: test files are named <prefix>_<what>_test.cpp")
    endif()
  endforeach()
  set(props)
  if(ARGN)
    set(props PROPERTIES ${ARGN})
  endif()
  if(plain)
    vfx_add_test(${name}_tests SOURCES ${plain} ${util} LIBS ${target}_internal testkit ${props})
  endif()
  if(gui)
    vfx_add_test(${name}_gui_tests SOURCES ${gui} ${util} ${gui_util}
                 LIBS ${target}_internal testkit_gui GUI ${props})
  endif()
endfunction()

# A static library of every .cpp in DIR. Its public headers are in DIR/include, on the include
# path of everything that links it; the headers beside the sources are its own, seen only by
# the library, its tests and its fuzz targets (which link NAME_internal). NAME_headers is the
# public headers alone. DIR/core, when there, is the library NAME_core (no GL, no display,
# tested headless) linking CORE_LIBS, and NAME links it; its public headers may be the whole
# interface, and DIR then needs no include/ of its own.
function(vfx_library_in name dir)
  cmake_parse_arguments(L "" "" "LIBS;CORE_LIBS;TEST_PROPERTIES" ${ARGN})
  set(core)
  if(IS_DIRECTORY ${dir}/core)
    set(core ${name}_core)
    vfx_library_in(${core} ${dir}/core LIBS ${L_CORE_LIBS} TEST_PROPERTIES ${L_TEST_PROPERTIES})
  endif()
  set(public)
  if(IS_DIRECTORY ${dir}/include)
    set(public ${dir}/include)
  elseif(NOT core)
    message(FATAL_ERROR "${dir}: a library's public headers go in its include/ folder")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${public} PRIVATE ${dir})
  target_link_libraries(${name} PUBLIC ${core} ${L_LIBS})
  add_library(${name}_internal INTERFACE)
  target_include_directories(${name}_internal INTERFACE ${dir})
  target_link_libraries(${name}_internal INTERFACE ${name})
  add_library(${name}_headers INTERFACE)
  target_include_directories(${name}_headers INTERFACE ${public})
  vfx_add_tests_of(${name} ${name} ${dir}/tests ${L_TEST_PROPERTIES})
endfunction()

# vfx_add_library(NAME [LIBS lib...] [CORE_LIBS lib...] [TEST_PROPERTIES name value...]): the
# calling folder as a library (see vfx_library_in); TEST_PROPERTIES go on every case of its
# tests.
function(vfx_add_library name)
  vfx_library_in(${name} ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
endfunction()

# vfx_add_program(NAME [SOURCES src...] [LIBS lib...] [CORE_LIBS lib...] [EFENCE]
#                 [TEST_PROPERTIES name value...])
# A program from the calling folder. When the folder has a core/ folder, that is the library
# NAME_core (no GL, no display; public headers in core/include, tests in core/tests, run
# headless) linking CORE_LIBS. The front end is the folder's NAME_main.cpp, holding main(),
# and its other .cpp files (panels, windows, callbacks), which form the library NAME_ui so
# that the front end's tests can drive them; it links the core and LIBS. SOURCES, when given,
# are the whole program instead. The front end's tests are in tests/ (GUI ones through the
# panel fixture); they see the folder's headers and can run the built program
# (testkit::program("NAME")). TEST_PROPERTIES go on every case of the program's tests.
#
# EFENCE binds the allocation calls of the program's own code (its objects and static
# libraries) to Electric Fence in the program of the normal tree, never beside the
# sanitizers, while the shared libraries it uses (the GL driver) keep the C library's
# allocator (lib/fence). It builds the twin NAME_plain from the same objects without it; the
# program's tests mostly drive the twin and keep tests of the real one (their code sees
# VFX_EFENCE where NAME has it). The test NAME_binds_efence checks that NAME's calls are bound
# and the twin's are not.
#
# The programs are built into build/bin; NAME is installed into bin when it has been built (a
# tree where only some programs were built installs those).
function(vfx_add_program name)
  cmake_parse_arguments(P "EFENCE" "" "SOURCES;LIBS;CORE_LIBS;TEST_PROPERTIES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(core)
  if(IS_DIRECTORY ${dir}/core)
    set(core ${name}_core)
    vfx_library_in(${core} ${dir}/core LIBS ${P_CORE_LIBS} TEST_PROPERTIES ${P_TEST_PROPERTIES})
  endif()
  # The front end's headers, core and libraries, for its own code and its tests.
  add_library(${name}_internal INTERFACE)
  set(main ${P_SOURCES})
  set(ui)
  if(NOT P_SOURCES)
    set(main ${dir}/${name}_main.cpp)
    file(GLOB ui CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(REMOVE_ITEM ui ${main})
  endif()
  if(ui)
    add_library(${name}_ui STATIC ${ui})
    target_include_directories(${name}_ui PUBLIC ${dir})
    target_link_libraries(${name}_ui PUBLIC ${core} ${P_LIBS})
    target_link_libraries(${name}_internal INTERFACE ${name}_ui)
  else()
    target_include_directories(${name}_internal INTERFACE ${dir})
    target_link_libraries(${name}_internal INTERFACE ${core} ${P_LIBS})
  endif()
  set(programs ${name})
  if(P_EFENCE)
    add_library(${name}_main OBJECT ${main})
    target_link_libraries(${name}_main PRIVATE ${name}_internal)
    add_executable(${name} $<TARGET_OBJECTS:${name}_main>)
    add_executable(${name}_plain $<TARGET_OBJECTS:${name}_main>)
    list(APPEND programs ${name}_plain)
  else()
    add_executable(${name} ${main})
  endif()
  foreach(p ${programs})
    target_link_libraries(${p} PRIVATE ${name}_internal)
    set_target_properties(${p} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VFX_BIN_DIR})
  endforeach()
  set(efence OFF)
  if(P_EFENCE AND NOT VFX_SANITIZE)
    set(efence ON)
    target_link_libraries(${name} PRIVATE fence)
    if(VFX_BUILD_TESTS)
      # The program's own calls are bound, it puts no malloc of its own in the process's
      # place, and the twin has no binding at all.
      add_test(NAME ${name}_binds_efence
               COMMAND sh -c "nm \"$1\" | grep -q ' T __wrap_malloc$' && ! nm \"$1\" | grep -q ' T malloc$' && ! nm \"$2\" | grep -q __wrap_"
                       sh $<TARGET_FILE:${name}> $<TARGET_FILE:${name}_plain>)
    endif()
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin OPTIONAL)
  vfx_add_tests_of(${name} ${name} ${dir}/tests ${P_TEST_PROPERTIES})
  foreach(t ${name}_tests ${name}_gui_tests)
    if(TARGET ${t})
      add_dependencies(${t} ${programs})
      if(efence)
        target_compile_definitions(${t} PRIVATE VFX_EFENCE=1)
      endif()
    endif()
  endforeach()
endfunction()

# vfx_add_fuzz(NAME SOURCES src... LIBS lib...)
# A libFuzzer target; ctest runs it once over its committed seed corpus in fuzz/corpus/NAME.
function(vfx_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "_fuzz$")
    message(FATAL_ERROR "fuzz target ${name}: fuzz targets are named <what>_fuzz")
  endif()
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
  if(NOT name MATCHES "_bench$")
    message(FATAL_ERROR "benchmark ${name}: benchmark programs are named <what>_bench")
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
