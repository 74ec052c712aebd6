pagelight_fuzz_target(document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/document_fuzz.cpp
                      LIBS vintrel_reader)
