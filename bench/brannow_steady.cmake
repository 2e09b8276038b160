# Batch steadying of 24 2K frames through the real brannow, as a whole process, with the share
# of reading, resampling and writing; beside a small OpenCV program doing the same job when
# OpenCV (with its image codecs) is installed. The tracker itself never uses OpenCV.
if(TARGET brannow_core AND TARGET brannow)
  vfx_add_bench(brannow_steady_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brannow_steady_bench.cpp
                LIBS brannow_core)
  target_compile_definitions(brannow_steady_bench PRIVATE BRANNOW_BIN="$<TARGET_FILE:brannow>")
  add_dependencies(brannow_steady_bench brannow)
  find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
  if(OpenCV_FOUND)
    add_executable(brannow_steady_opencv ${CMAKE_CURRENT_LIST_DIR}/brannow_steady_opencv.cpp)
    target_include_directories(brannow_steady_opencv PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(brannow_steady_opencv PRIVATE ${OpenCV_LIBS})
    target_compile_definitions(brannow_steady_bench PRIVATE
                               STEADY_OPENCV_BIN="$<TARGET_FILE:brannow_steady_opencv>")
    add_dependencies(brannow_steady_bench brannow_steady_opencv)
  endif()
endif()
