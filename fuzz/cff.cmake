pagelight_fuzz_target(cff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cff_fuzz.cpp
                      LIBS vintrel_fonts_private)
