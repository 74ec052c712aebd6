pagelight_fuzz_target(metafile
                      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/metafile_fuzz.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/MetafileWalker.cpp
                      LIBS vintrel_facade INCLUDES ${PROJECT_SOURCE_DIR}/tests/support)
