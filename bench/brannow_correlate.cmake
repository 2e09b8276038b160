# Correlation tracking per point and frame on a 2K frame, 11 x 11 windows searching 20 pixels
# and 41 x 41 windows searching 40. When OpenCV is installed its single-threaded matchTemplate
# (TM_SQDIFF) runs on the same windows and search areas and the ratios are printed; the
# tracker itself never uses it.
if(TARGET brannow_core)
  vfx_add_bench(brannow_correlate_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brannow_correlate_bench.cpp
                LIBS brannow_core)
  vfx_bench_opencv(brannow_correlate_bench BRANNOW_BENCH_OPENCV)
endif()
