# Tracker solvers: one camera solve per frame at the observation counts a shot may have.
if(TARGET brannow_core)
  vfx_add_bench(brannow_solvers_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brannow_solvers_bench.cpp LIBS brannow_core)
endif()
