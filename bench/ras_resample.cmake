# Raster resampling on a 2K frame: the two-pass Lanczos-3 transform, the bilinear transform and
# the linear slide, 8 and 16 bits. When OpenCV is installed its single-threaded warpAffine
# (Lanczos-4 and bilinear) runs on the same frame and the ratios are printed; the library
# itself never uses it.
if(TARGET ras)
  vfx_add_bench(ras_resample_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_resample_bench.cpp LIBS ras)
  vfx_bench_opencv(ras_resample_bench RAS_BENCH_OPENCV)
endif()
