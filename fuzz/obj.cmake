vfx_add_fuzz(obj_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/obj_fuzz.cpp LIBS obj)
