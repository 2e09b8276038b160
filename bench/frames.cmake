# Frame-after-frame image reads and resampling beside their peers: PIL (through
# /usr/bin/python3, at run time) and OpenCV (when installed); the library uses neither.
if(TARGET ras)
  add_executable(frames_bench ${CMAKE_CURRENT_LIST_DIR}/frames_bench.cpp)
  target_link_libraries(frames_bench PRIVATE ras util)
  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(OpenCV_FOUND)
    target_include_directories(frames_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(frames_bench PRIVATE ${OpenCV_LIBS})
    target_compile_definitions(frames_bench PRIVATE VFX_BENCH_OPENCV=1)
  endif()
endif()
