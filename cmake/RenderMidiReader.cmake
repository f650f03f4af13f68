# The render tool's MIDI reader and what it needs, for the programs that test, fuzz or time it
# from the tool's own sources (the tool itself lists them with the rest of its sources).
set(MARVOLI_RENDER_TOOL_DIR ${CMAKE_SOURCE_DIR}/tools/render)
set(MARVOLI_RENDER_MIDI_READER_SOURCES
    ${MARVOLI_RENDER_TOOL_DIR}/StandardMidiFile.cpp
    ${MARVOLI_RENDER_TOOL_DIR}/MidiTimeline.cpp
    ${MARVOLI_RENDER_TOOL_DIR}/MidiBufferAppend.cpp
    ${MARVOLI_RENDER_TOOL_DIR}/FileChecks.cpp)
