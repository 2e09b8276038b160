# Whole-image reading of arbitrary bytes (the format table's walks, RLA, SGI and the window
# probe), and region reading with the rectangle taken from the input.
vfx_add_fuzz(ras_read_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_read_fuzz.cpp LIBS ras)
vfx_add_fuzz(ras_read_subviewport_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_read_subviewport_fuzz.cpp
             LIBS ras)
# One target per image format of the table, all from one source: each reads through the
# dispatch (whole, by region and the window probe) and differs in its seed corpus and, for
# Alias files, which are known by name, in the name's ending. Named one by one, so that
# scripts/fuzz lists them.
set(ras_format_fuzz ${CMAKE_CURRENT_LIST_DIR}/ras_format_fuzz.cpp)
vfx_add_fuzz(ras_cineon_fuzz SOURCES ${ras_format_fuzz} LIBS ras)
vfx_add_fuzz(ras_tiff_fuzz SOURCES ${ras_format_fuzz} LIBS ras)
vfx_add_fuzz(ras_jpeg_fuzz SOURCES ${ras_format_fuzz} LIBS ras)
vfx_add_fuzz(ras_targa_fuzz SOURCES ${ras_format_fuzz} LIBS ras)
vfx_add_fuzz(ras_bmp_fuzz SOURCES ${ras_format_fuzz} LIBS ras)
vfx_add_fuzz(ras_alias_fuzz SOURCES ${ras_format_fuzz} LIBS ras)
target_compile_definitions(ras_alias_fuzz PRIVATE RAS_FUZZ_SUFFIX=".als")
# The TIFF writer's LZW coding against libtiff's own encoder, on images made from the input.
vfx_add_fuzz(ras_tiff_write_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_tiff_write_fuzz.cpp LIBS ras_internal)
# The TIFF reader's own LZW decoder against libtiff's, on coded strips from the input.
vfx_add_fuzz(ras_lzw_decode_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ras_lzw_decode_fuzz.cpp LIBS ras_internal)
