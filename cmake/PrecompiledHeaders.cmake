# Headers parsed once per target instead of in each of its files: most of a file's compile time is
# the framework's headers. The compiler cache keeps the parsed headers too (cmake/Ccache.cmake).
function(marvoli_precompile_headers target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # clang stamps the parsed headers with the headers' times, which a new build folder changes.
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
endfunction()
