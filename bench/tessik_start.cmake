# The editor's start, installed build against its plain twin, as whole processes on an X
# server of the bench's own; needs both programs built beside it.
if(TARGET tessik_plain AND TARGET tessik)
  add_executable(tessik_start_bench ${CMAKE_CURRENT_LIST_DIR}/tessik_start_bench.cpp)
  find_package(X11 REQUIRED)
  target_link_libraries(tessik_start_bench PRIVATE mp X11::X11)
  target_compile_definitions(tessik_start_bench PRIVATE VFX_BIN_DIR="${VFX_BIN_DIR}")
  add_dependencies(tessik_start_bench tessik tessik_plain)
endif()
