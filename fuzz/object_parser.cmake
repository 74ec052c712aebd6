pagelight_fuzz_target(object_parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/object_parser_fuzz.cpp
                      LIBS vintrel_reader)
