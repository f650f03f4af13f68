# The render tool's modules that other programs share.

# Its MIDI reader: the strict Standard MIDI File reader, the
# timeline that places its events on the render's samples, the block filler and the input file
# checks. The tool links it, and so do its tests, its fuzzer and its benchmark.
add_library(marvoli_render_midi STATIC EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_LIST_DIR}/StandardMidiFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MidiTimeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MidiBufferAppend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileChecks.cpp)
target_include_directories(marvoli_render_midi PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(marvoli_render_midi PUBLIC marvoli_audiofile)
marvoli_hosts_plugins(marvoli_render_midi)

# Loading exactly one LV2 bundle, whatever else the LV2 path holds: the tool and the host suite.
add_library(marvoli_lv2_bundle STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/SingleBundleLv2.cpp)
target_include_directories(marvoli_lv2_bundle PUBLIC ${CMAKE_CURRENT_LIST_DIR})
marvoli_hosts_plugins(marvoli_lv2_bundle)
