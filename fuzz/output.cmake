pagelight_fuzz_target(png_writer
                      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_writer_fuzz.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/PNGReader.cpp
                      LIBS vintrel_output_private ZLIB::ZLIB INCLUDES ${PROJECT_SOURCE_DIR}/tests/support)
pagelight_fuzz_target(gif_writer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gif_writer_fuzz.cpp
                      LIBS vintrel_output_private)
