pagelight_fuzz_target(truetype SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/truetype_fuzz.cpp
                      LIBS vintrel_fonts_private)
