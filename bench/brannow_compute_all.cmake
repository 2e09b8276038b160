# Compute all's cost per frame as a shot grows: camera and object runs over 300, 1,000 and 3,000
# frames, with and without fading, the longer shots against the shortest (no peer: the rows are
# ours against ours).
if(TARGET brannow_core)
  add_executable(brannow_compute_all_bench ${CMAKE_CURRENT_LIST_DIR}/brannow_compute_all_bench.cpp)
  target_link_libraries(brannow_compute_all_bench PRIVATE brannow_core)
endif()
