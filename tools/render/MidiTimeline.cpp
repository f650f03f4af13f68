/*
 * Turns a parsed standard MIDI file into one list of events on sample positions and hands them out
 * block by block. read loads and parses the file and turns parse errors into RenderError, then
 * calls place. place gives each track a TickClock: formats 0 and 1 share one merged tempo map,
 * while in format 2 each track uses its own map and starts where the previous track ended. It
 * measures every track, refuses files longer than longestSeconds, converts each event's tick to a
 * sample position and stable-sorts the result. fillBlock then walks the sorted list with a cursor
 * that only moves forward, so blocks must be requested in increasing order.
 */
#include "MidiTimeline.h"

#include "FileChecks.h"
#include "MidiBufferAppend.h"
#include "RenderError.h"
#include "StandardMidiFile.h"

#include <algorithm>
#include <cmath>

namespace marvoli::render
{
namespace
{
/** Ticks to seconds along a tempo map; asked for ticks in increasing order between resets. */
class TickClock
{
public:
    TickClock (const StandardMidiFile& file, std::vector<StandardMidiFile::Tempo> tempoChanges)
        : tempos (std::move (tempoChanges))
    {
        // SMPTE time runs at a fixed rate whatever the tempo events say.
        if (file.ticksPerQuarter == 0)
        {
            tempos.clear();
            // For example, 25 frames per second × 40 ticks per frame is 1000 ticks per second, so
            // each tick is 1 ms.
            secondsPerTick = 1.0 / (file.framesPerSecond * file.ticksPerFrame);
        }
        else
        {
            ticksPerQuarter = file.ticksPerQuarter;
            // At 120 bpm a quarter lasts 0.5 s, so with 480 ticks per quarter each tick is about
            // 1.04 ms.
            secondsPerTick = 0.5 / ticksPerQuarter; // 120 bpm until the first tempo event
        }
        initialSecondsPerTick = secondsPerTick;
    }

    void reset()
    {
        next = 0;
        segmentTick = 0;
        segmentSeconds = 0.0;
        secondsPerTick = initialSecondsPerTick;
    }

    // Tempo changes already passed are never revisited, so between resets the ticks must not
    // decrease. Example: at 480 ticks per quarter, with a tempo change at tick 960 to 1,000,000 µs
    // per quarter, tick 1440 gives 960 × 0.5/480 = 1.0 s plus 480 × 1/480 = 1.0 s, which is 2.0 s.
    double secondsAt (std::uint64_t tick)
    {
        while (next < tempos.size() && tempos[next].tick <= tick)
        {
            segmentSeconds += (double) (tempos[next].tick - segmentTick) * secondsPerTick;
            segmentTick = tempos[next].tick;
            secondsPerTick = tempos[next].microsecondsPerQuarter / (1.0e6 * ticksPerQuarter);
            ++next;
        }
        return segmentSeconds + (double) (tick - segmentTick) * secondsPerTick;
    }

private:
    std::vector<StandardMidiFile::Tempo> tempos;
    int ticksPerQuarter = 0;
    double initialSecondsPerTick = 0.0, secondsPerTick = 0.0;
    size_t next = 0;
    std::uint64_t segmentTick = 0;
    double segmentSeconds = 0.0;
};

std::vector<StandardMidiFile::Tempo> sharedTempoMap (const StandardMidiFile& file)
{
    std::vector<StandardMidiFile::Tempo> all;
    for (const auto& track : file.tracks)
        all.insert (all.end(), track.tempos.begin(), track.tempos.end());
    // Stable, so tempo changes at the same tick stay in track order; secondsAt applies them one
    // after another, and the latest track's change takes effect.
    std::stable_sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return a.tick < b.tick; });
    return all;
}
} // namespace

MidiTimeline MidiTimeline::read (const juce::File& file, double sampleRate)
{
    const auto data = FileChecks::readInput (file, "MIDI file");
    try
    {
        const auto parsed = StandardMidiFile::parse (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
        return place (parsed, sampleRate);
    }
    catch (const MidiFileError& e)
    {
        throw RenderError (ExitCode::unreadableInput,
                           "not a readable standard MIDI file: " + file.getFullPathName().toStdString() + " ("
                               + e.what() + ")");
    }
}

MidiTimeline MidiTimeline::place (const StandardMidiFile& file, double sampleRate)
{
    // Formats 0 and 1 share one tempo map; in format 2 each track is a sequence of its own,
    // with its own tempo, starting where the one before it ended.
    const bool sequential = file.format == 2;
    const auto shared = sequential ? std::vector<StandardMidiFile::Tempo>() : sharedTempoMap (file);

    std::vector<double> trackStart, trackEnd;
    std::vector<TickClock> clocks;
    double offset = 0.0, lastSeconds = 0.0;
    size_t numEvents = 0;
    for (const auto& track : file.tracks)
    {
        // This first pass runs each clock to its track's end to find the track's length; offset
        // moves on only in format 2.
        clocks.emplace_back (file, sequential ? track.tempos : shared);
        const double length = clocks.back().secondsAt (track.endTick);
        trackStart.push_back (offset);
        lastSeconds = std::max (lastSeconds, offset + length);
        offset = sequential ? offset + length : 0.0;
        numEvents += track.events.size();
    }

    // Written as a negation so that a NaN length is refused as well, since any comparison with NaN
    // is false.
    if (! (lastSeconds <= longestSeconds))
        throw RenderError (ExitCode::unreadableInput, "the MIDI file lasts "
                                                          + juce::String (lastSeconds / 3600.0, 1).toStdString()
                                                          + " hours; a render may last one hour at most");

    MidiTimeline timeline;
    timeline.events.reserve (numEvents);
    for (size_t t = 0; t < file.tracks.size(); ++t)
    {
        auto& clock = clocks[t];
        // The measuring pass left the clock at the track's end; events are asked for from tick 0
        // again.
        clock.reset();
        for (const auto& e : file.tracks[t].events)
        {
            const double seconds = trackStart[t] + clock.secondsAt (e.tick);
            // Rounded to the nearest sample, e.g. 1.5 s at 48000 Hz is position 72000.
            Event event { (juce::int64) std::llround (seconds * sampleRate),
                          { e.bytes[0], e.bytes[1], e.bytes[2] },
                          e.size };
            timeline.events.push_back (event);
            // A note-on with velocity 0 acts as a note-off and is not counted.
            timeline.noteOns += (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0 ? 1 : 0;
        }
    }

    // Stable: events at the same moment keep their order within a track, tracks in file order.
    std::stable_sort (timeline.events.begin(), timeline.events.end(),
                      [] (const Event& a, const Event& b) { return a.position < b.position; });
    // One past the rounded last position, so endPosition lies just after the last event.
    timeline.end = (juce::int64) std::llround (lastSeconds * sampleRate) + 1;
    return timeline;
}

void MidiTimeline::fillBlock (juce::int64 start, int numSamples, juce::MidiBuffer& midi)
{
    // Events before start are passed over and dropped; the first event at or after the block's end
    // stays for the next call. Each offset is below numSamples, so it fits in an int.
    while (next < events.size() && events[next].position < start + numSamples)
    {
        const auto& event = events[next++];
        if (event.position >= start)
            appendMidiInOrder (midi, (int) (event.position - start), event.bytes, event.size);
    }
}
} // namespace marvoli::render
