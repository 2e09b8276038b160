# Track evaluation: paths built from the input, evaluated at parameters from the input. The
# multipath sources are compiled into the target so that the fuzzer sees their coverage.
file(GLOB mp_eval_fuzz_lib CONFIGURE_DEPENDS ${VFX_ROOT}/lib/mp/*.cpp)
vfx_add_fuzz(mp_eval_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mp_eval_fuzz.cpp ${mp_eval_fuzz_lib}
             LIBS mx m)
target_include_directories(mp_eval_fuzz PRIVATE ${VFX_ROOT}/lib/mp)

