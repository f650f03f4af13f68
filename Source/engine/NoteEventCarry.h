#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace marvoli
{

/** Note events that belong after the end of the block they came in (at or past its last sample,
    or any event of an empty block), held over to the following block at the same moment.

    Storage is fixed, so holding events over allocates nothing on the audio thread. A host that
    sends more than `capacity` such events at once loses the excess. */
class NoteEventCarry
{
public:
    static constexpr int capacity = 1024;

    struct Event
    {
        int position; // samples from the start of the block being processed
        juce::uint8 bytes[3];
    };

    /** Walks the held-over events and the block's own events in time order (held-over events
        first at equal positions). Events before numSamples go to handle (bytes, position); later
        ones are held over to the next block, moved back by numSamples. Events of midi from
        firstEventSample on count, placed relative to it; with takeLaterEvents false, midi events
        at or past numSamples are left alone (a later piece of the same host block takes them). */
    template <typename Handler>
    void process (const juce::MidiBuffer& midi, int firstEventSample, int numSamples, bool takeLaterEvents,
                  Handler&& handle)
    {
        auto& in = events[(size_t) current];
        auto& out = events[(size_t) (1 - current)];
        const int heldCount = counts[(size_t) current];
        int outCount = 0;
        int held = 0;

        auto pass = [&] (const juce::uint8* bytes, int position)
        {
            if (position < numSamples)
                handle (bytes, position);
            else if (outCount < capacity)
                out[(size_t) outCount++] = { position - numSamples, { bytes[0], bytes[1], bytes[2] } };
        };

        for (auto it = midi.findNextSamplePosition (firstEventSample); it != midi.cend(); ++it)
        {
            const auto event = *it;
            const int position = event.samplePosition - firstEventSample;
            if (position >= numSamples && ! takeLaterEvents)
                break;

            while (held < heldCount && in[(size_t) held].position <= position)
            {
                pass (in[(size_t) held].bytes, in[(size_t) held].position);
                ++held;
            }

            if (isNoteEvent (event.data, event.numBytes))
                pass (event.data, position);
        }

        for (; held < heldCount; ++held)
            pass (in[(size_t) held].bytes, in[(size_t) held].position);

        counts[(size_t) current] = 0;
        counts[(size_t) (1 - current)] = outCount;
        current = 1 - current;
    }

    /** Forgets every held-over event (a new stream starts). */
    void clear() noexcept { counts = {}; }

    int size() const noexcept { return counts[(size_t) current]; }

    static bool isNoteEvent (const juce::uint8* data, int numBytes) noexcept
    {
        const auto status = data[0] & 0xf0;
        return numBytes >= 3 && (status == 0x80 || status == 0x90);
    }

private:
    std::array<std::array<Event, capacity>, 2> events {};
    std::array<int, 2> counts {};
    int current = 0;
};

} // namespace marvoli
