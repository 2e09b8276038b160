# The library's sources are compiled into each target so that libFuzzer sees their coverage.
get_target_property(ras_fuzz_sources ras SOURCES)
foreach(name ras_read ras_read_subviewport)
  vfx_add_fuzz(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${ras_fuzz_sources} LIBS mx)
  target_include_directories(${name} PRIVATE ${VFX_ROOT}/lib/ras)
endforeach()
