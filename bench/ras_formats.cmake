find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
vfx_add_bench(ras_formats_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_formats_bench.cpp
              LIBS ras_internal TIFF::TIFF JPEG::JPEG)
