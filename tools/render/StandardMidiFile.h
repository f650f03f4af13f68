#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace marvoli::render
{
/** A place where a MIDI file breaks the standard, and what is wrong there. */
class MidiFileError : public std::runtime_error
{
public:
    /** track counts from 1; 0 stands for the header and the chunk layout. */
    MidiFileError (int track, size_t byteOffset, const std::string& problem);

    const int track;
    const size_t offset; // from the start of the file
};

/** A standard MIDI file (format 0, 1 or 2), read strictly: any byte that breaks the standard
    stops the reading with a MidiFileError, where a lenient reader would guess and carry on (and
    lose, move or stretch notes without a word). What the standard allows is accepted: running
    status, chunks of unknown type, longer headers, SMPTE time division, sysex messages split into
    F7 continuation packets and F7 escapes.

    Only what a render needs is kept: the channel messages and the tempo changes, each with its
    track's tick. Sysex messages and the other meta events are checked and dropped. */
struct StandardMidiFile
{
    struct ChannelEvent
    {
        std::uint64_t tick;
        std::uint8_t bytes[3];
        std::uint8_t size;
    };

    struct Tempo
    {
        std::uint64_t tick;
        std::uint32_t microsecondsPerQuarter;
    };

    struct Track
    {
        std::vector<ChannelEvent> events;
        std::vector<Tempo> tempos;
        std::uint64_t endTick = 0; // the tick of its end-of-track event
    };

    int format = 0;
    int ticksPerQuarter = 0; // 0 when the file counts in SMPTE frames
    double framesPerSecond = 0.0; // SMPTE only; 29 stands for 30 drop-frame, 29.97 per second
    int ticksPerFrame = 0;
    std::vector<Track> tracks;

    /** Throws MidiFileError for the first fault found. */
    static StandardMidiFile parse (const std::uint8_t* data, size_t size);
};
} // namespace marvoli::render
