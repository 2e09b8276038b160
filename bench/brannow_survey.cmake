# The survey's cost per point as a shot grows: 300, 1,000 and 3,000 frames, each frame keyed, the
# longer shots against the shortest (no peer: the row is ours against ours).
if(TARGET brannow_core)
  add_executable(brannow_survey_bench ${CMAKE_CURRENT_LIST_DIR}/brannow_survey_bench.cpp)
  target_link_libraries(brannow_survey_bench PRIVATE brannow_core)
endif()
