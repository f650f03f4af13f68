# Every external dependency is looked up here, once.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian strips JUCE's bundled codec sources, so the system libraries are linked instead.
pkg_check_modules(MARVOLI_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(MARVOLI_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(MARVOLI_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# Band-limited conversion of takes to the session's rate.
pkg_check_modules(MARVOLI_SOXR REQUIRED IMPORTED_TARGET soxr)

add_library(marvoli_codecs INTERFACE)
target_link_libraries(marvoli_codecs INTERFACE
    PkgConfig::MARVOLI_CODECS
    PkgConfig::MARVOLI_RUBBERBAND
    PkgConfig::MARVOLI_MPG123
    PkgConfig::MARVOLI_SOXR)
add_library(marvoli::codecs ALIAS marvoli_codecs)

find_package(GTest)
