pagelight_fuzz_target(metafile
                      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/metafile_fuzz.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/MetafileWalker.cpp
                      LIBS vintrel_facade)
if(TARGET fuzz_metafile)
    target_include_directories(fuzz_metafile PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endif()
