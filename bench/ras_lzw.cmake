vfx_add_bench(ras_lzw_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_lzw_bench.cpp LIBS ras_internal)
