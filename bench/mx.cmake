# Matrix library: general inversion and the right pseudo-inverse at the tracker's solver
# sizes. Eigen, when its headers are installed, runs the same operations alongside for
# comparison; the library itself never uses it.
vfx_add_bench(mx_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mx_bench.cpp LIBS mx)
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(TARGET Eigen3::Eigen)
  target_link_libraries(mx_bench PRIVATE Eigen3::Eigen)
  target_compile_definitions(mx_bench PRIVATE MX_BENCH_EIGEN=1)
  message(STATUS "mx_bench: comparing with Eigen ${Eigen3_VERSION}")
endif()
