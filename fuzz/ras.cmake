# Whole-image reading of arbitrary bytes (the format table's walks, RLA, SGI and the window
# probe), and region reading with the rectangle taken from the input.
vfx_add_fuzz(ras_read_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_read_fuzz.cpp LIBS ras)
vfx_add_fuzz(ras_read_subviewport_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_read_subviewport_fuzz.cpp
             LIBS ras)
