# Warning flags of the project. Engine libraries add -Wconversion on top.
function(pagelight_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
        -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
    if(PAGELIGHT_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # g++ 12 reports std::string concatenation at -O3 as overlapping memcpy (GCC bug
        # 105329); the warning is noise there.
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()

function(pagelight_engine_warnings target)
    pagelight_warnings(${target})
    target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion)
endfunction()
