# The library's sources are compiled into the target so that the fuzzer sees their coverage.
file(GLOB mp_fuzz_lib CONFIGURE_DEPENDS ${VFX_ROOT}/lib/mp/*.cpp)
vfx_add_fuzz(mp_read_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mp_read_fuzz.cpp ${mp_fuzz_lib} LIBS mx m)
target_include_directories(mp_read_fuzz PRIVATE ${VFX_ROOT}/lib/mp)
