vfx_add_bench(ras_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_bench.cpp LIBS ras)
