pagelight_fuzz_target(cmap SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cmap_fuzz.cpp LIBS vintrel_fonts)
