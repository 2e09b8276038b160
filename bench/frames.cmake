# Frame-after-frame image reads and resampling beside their peers: PIL (through
# /usr/bin/python3, at run time) and OpenCV (when installed); the library uses neither.
if(TARGET ras)
  add_executable(frames_bench ${CMAKE_CURRENT_LIST_DIR}/frames_bench.cpp)
  target_link_libraries(frames_bench PRIVATE ras util)
  vfx_bench_opencv(frames_bench VFX_BENCH_OPENCV)
endif()
