# Compiler caching: used whenever ccache is installed. Paths are hashed relative to the
# source tree so that separate clones and build folders share the cache.
find_program(MARVOLI_CCACHE ccache)
if(MARVOLI_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${MARVOLI_CCACHE}" CACHE STRING "")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${MARVOLI_CCACHE}" CACHE STRING "")
endif()
