# The panel toolkit's readers of outside text: the window-position file and description lines.
vfx_add_fuzz(kiv_text_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kiv_text_fuzz.cpp LIBS kiv_internal)
