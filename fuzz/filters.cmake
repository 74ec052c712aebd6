pagelight_fuzz_target(filters SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/filters_fuzz.cpp LIBS vintrel_reader)

