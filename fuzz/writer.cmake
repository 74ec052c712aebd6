pagelight_fuzz_target(writer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/writer_fuzz.cpp
                      LIBS vintrel_facade)
