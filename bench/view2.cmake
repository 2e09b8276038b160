# Image view: the CPU walk that turns a 2K frame into window pixels, at the zooms the keys
# reach; GL is not involved, so it runs without a display.
vfx_add_bench(view2_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/view2_bench.cpp LIBS view2)
