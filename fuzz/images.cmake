pagelight_fuzz_target(image_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_decoder_fuzz.cpp
                      LIBS vintrel_images)
pagelight_fuzz_target(jpx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jpx_fuzz.cpp
                      LIBS vintrel_images_private)
