pagelight_fuzz_target(content_stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/content_stream_fuzz.cpp
                      LIBS vintrel_render)
pagelight_fuzz_target(page_render SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_render_fuzz.cpp
                      LIBS vintrel_facade)
