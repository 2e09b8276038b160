# Tracker solvers: camera and object solves per frame at the point counts a shot may have, and
# surveys, on exact and noisy tracks. When OpenCV is installed its solvePnP runs on the same
# points and tracks beside them; the tracker itself never uses it.
if(TARGET brannow_core)
  vfx_add_bench(brannow_solvers_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brannow_solvers_bench.cpp LIBS brannow_core)
  vfx_bench_opencv(brannow_solvers_bench BRANNOW_BENCH_OPENCV core calib3d)
endif()
