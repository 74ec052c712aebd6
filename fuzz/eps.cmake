pagelight_fuzz_target(eps SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/eps_fuzz.cpp LIBS vintrel_facade)
