pagelight_fuzz_target(ccitt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ccitt_fuzz.cpp
                      LIBS vintrel_images_private)
