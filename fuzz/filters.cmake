pagelight_fuzz_target(filters SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/filters_fuzz.cpp LIBS vintrel_reader)

# g++ 12 at -O1 reports a false null dereference inside libstdc++'s streambuf for the replay
# driver's istreambuf_iterator; the driver itself is fine.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/ReplayMain.cpp
                                PROPERTIES COMPILE_OPTIONS "-Wno-null-dereference")
endif()
