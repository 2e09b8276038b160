vfx_add_fuzz(mp_read_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mp_read_fuzz.cpp LIBS mp)
