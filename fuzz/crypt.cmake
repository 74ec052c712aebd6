pagelight_fuzz_target(crypt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/crypt_fuzz.cpp
                      LIBS vintrel_reader_private)
