pagelight_fuzz_target(type1 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/type1_fuzz.cpp
                      LIBS vintrel_fonts_private)
