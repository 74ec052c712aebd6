pagelight_fuzz_target(jbig2 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jbig2_fuzz.cpp
                      LIBS vintrel_images_private)
