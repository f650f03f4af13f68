# Compiler caching: used whenever ccache is installed. Its settings travel with each compile, so
# that the scripts, a build by hand and the mutation runner all hash alike:
#   - paths relative to the source tree, so that separate clones and build folders share the cache;
#   - the framework's compilation-date macro ignored (its core module would miss every time);
#   - precompiled headers cacheable: their defines, and the fresh times of the headers a new build
#     folder generates, are not compared (the headers' contents still are).
find_program(MARVOLI_CCACHE ccache)
# A build folder configured when the launcher was plain ccache takes the settings too.
if(MARVOLI_CCACHE AND (NOT CMAKE_CXX_COMPILER_LAUNCHER OR CMAKE_CXX_COMPILER_LAUNCHER STREQUAL MARVOLI_CCACHE))
    set(marvoli_ccache_launcher
        env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" "${MARVOLI_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${marvoli_ccache_launcher}" CACHE STRING "" FORCE)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${marvoli_ccache_launcher}" CACHE STRING "" FORCE)
endif()
