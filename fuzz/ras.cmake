vfx_add_fuzz(ras_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_read.cpp LIBS ras)
vfx_add_fuzz(ras_read_subviewport SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_read_subviewport.cpp LIBS ras)
