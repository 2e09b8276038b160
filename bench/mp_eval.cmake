vfx_add_bench(mp_eval_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mp_eval_bench.cpp LIBS mp)
