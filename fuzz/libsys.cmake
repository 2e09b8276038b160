vfx_add_fuzz(expr_evaluate_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/expr_evaluate_fuzz.cpp LIBS sys)
vfx_add_fuzz(arg_stdin_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/arg_stdin_fuzz.cpp LIBS sys)
