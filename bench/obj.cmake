vfx_add_bench(obj_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/obj_bench.cpp LIBS obj)
