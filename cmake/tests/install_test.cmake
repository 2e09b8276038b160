# Installs a tree in which only some of its programs were built: `cmake --install` must succeed
# and put in place exactly the programs that exist (as after scripts/demo, which builds quilmet
# and brannow but not tessik). The tree is a small project of its own made with the same
# vfx_add_program as the real one: one plain program built, one plain and one linked with
# Electric Fence left unbuilt.
#
#   cmake -DVFX_ROOT=<source> -DWORK=<scratch> -DGENERATOR=<generator> [-DMAKE_PROGRAM=<tool>] -P install_test.cmake
foreach(v VFX_ROOT WORK GENERATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "install_test.cmake: ${v} not given")
  endif()
endforeach()

set(src ${WORK}/src)
set(tree ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${src}/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.18)\n"
     "project(install_check CXX)\n"
     "set(VFX_BUILD_TESTS OFF)\n"
     "include(${VFX_ROOT}/cmake/vfx.cmake)\n"
     "foreach(p built unbuilt fenced)\n"
     "  add_subdirectory(\${p})\n"
     "endforeach()\n")
foreach(p built unbuilt fenced)
  file(WRITE ${src}/${p}/main.cpp "int main() { return 0; }\n")
  set(extra "")
  if(p STREQUAL "fenced")
    set(extra " EFENCE")
  endif()
  file(WRITE ${src}/${p}/CMakeLists.txt
       "vfx_add_program(${p} SOURCES \${CMAKE_CURRENT_SOURCE_DIR}/main.cpp${extra})\n")
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

set(make)
if(MAKE_PROGRAM)
  set(make -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configure" ${CMAKE_COMMAND} -S ${src} -B ${tree} -G ${GENERATOR} ${make})

# Nothing built yet: the install succeeds and installs nothing.
run("install of an unbuilt tree" ${CMAKE_COMMAND} --install ${tree} --prefix ${WORK}/empty)
file(GLOB none ${WORK}/empty/bin/*)
if(none)
  message(FATAL_ERROR "an unbuilt tree installed ${none}")
endif()

# One program built: it alone is installed.
run("build" ${CMAKE_COMMAND} --build ${tree} --target built)
run("install" ${CMAKE_COMMAND} --install ${tree} --prefix ${WORK}/prefix)
file(GLOB installed RELATIVE ${WORK}/prefix/bin ${WORK}/prefix/bin/*)
if(NOT installed STREQUAL "built")
  message(FATAL_ERROR "installed [${installed}], expected [built]")
endif()
file(REMOVE_RECURSE ${WORK})
