pagelight_fuzz_target(reconstruct SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reconstruct_fuzz.cpp
                      LIBS vintrel_reader)
