#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace marvoli::render
{
/** The channel events of a standard MIDI file, all tracks merged, placed on sample positions. */
class MidiTimeline
{
public:
    /** Reads the file; throws RenderError (unreadableInput) when it is missing or not a MIDI file. */
    static MidiTimeline read (const juce::File& file, double sampleRate);

    /** Adds the events at positions start … start + numSamples - 1 to midi, at their offsets
        within the block. Blocks are asked for in order. */
    void fillBlock (juce::int64 start, int numSamples, juce::MidiBuffer& midi);

    /** The position just after the file's last event (its end-of-track marks included). */
    juce::int64 endPosition() const noexcept { return end; }

    int numNoteOns() const noexcept { return noteOns; }

private:
    struct Event
    {
        juce::int64 position;
        juce::MidiMessage message;
    };

    std::vector<Event> events;
    size_t next = 0;
    juce::int64 end = 0;
    int noteOns = 0;
};
} // namespace marvoli::render
