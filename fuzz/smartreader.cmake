pagelight_fuzz_target(smartreader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smartreader_fuzz.cpp
                      LIBS vintrel_reader)
