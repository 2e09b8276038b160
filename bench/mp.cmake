vfx_add_bench(mp_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mp_bench.cpp LIBS mp)
