# Track evaluation: paths built from the input, evaluated at parameters from the input.
vfx_add_fuzz(mp_eval_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mp_eval_fuzz.cpp LIBS mp)
