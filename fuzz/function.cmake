pagelight_fuzz_target(function SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/function_fuzz.cpp
                      LIBS vintrel_render)
